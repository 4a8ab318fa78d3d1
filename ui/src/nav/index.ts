// Keyboard and controller navigation. The frame and the elements take the focus
// helpers they share with the controller module from here: reaching them
// through this module keeps them in the controller module's file, which the
// mount step loads beside the views, instead of a file of their own.
export { startGamepadNavigation, readPad, stickDirection, stickScroll, type PadReading, type PadRecord } from './gamepad';
export { performPadAction, type PadAction } from './padActions';
export { focusIntoView, prefersReducedMotion, scrollBehavior } from './motion';
export { useRovingFocus, rovingIndex, type RovingMode } from './roving';
export { CANDIDATES, isTextField, isVisible, openDialog } from './focusable';
