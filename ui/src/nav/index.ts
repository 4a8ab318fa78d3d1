// Keyboard and controller navigation.
export { startGamepadNavigation, readPad, stickDirection, stickScroll, type PadReading, type PadRecord } from './gamepad';
export { performPadAction, type PadAction } from './padActions';
export { focusIntoView, prefersReducedMotion, scrollBehavior } from './motion';
export { useRovingFocus, rovingIndex, type RovingMode } from './roving';
