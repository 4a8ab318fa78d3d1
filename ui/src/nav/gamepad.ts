// The controller module: polls the connected controllers on every animation
// frame and turns buttons and sticks into page actions.
import { goBack } from '../core/routes';
import { performPadAction, type PadAction } from './padActions';
import type { Direction } from './spatial';

export const BUTTON_ACTIONS: readonly (readonly [number, PadAction])[] = [
  [0, 'confirm'],
  [1, 'back'],
  [3, 'search'],
  [4, 'prevSection'],
  [5, 'nextSection'],
  [6, 'prevTab'],
  [7, 'nextTab'],
  [9, 'menu'],
];
const DIRECTION_BUTTONS: readonly (readonly [number, Direction])[] = [
  [12, 'up'],
  [13, 'down'],
  [14, 'left'],
  [15, 'right'],
];
export const STICK_DEAD_ZONE = 0.55;
export const SCROLL_DEAD_ZONE = 0.25;
export const SCROLL_PX = 22;
export const FIRST_REPEAT_MS = 380;
export const REPEAT_MS = 110;
export const PAD_CLASS = 'kv-pad';

export interface PadButton {
  pressed: boolean;
  value: number;
}

export interface PadReading {
  index: number;
  buttons: readonly PadButton[];
  axes: readonly number[];
}

export interface PadRecord {
  held: Set<PadAction>;
  direction: Direction | null;
  nextRepeat: number;
}

const isHeld = (button: PadButton | undefined): boolean => !!button && (button.pressed || button.value > 0.5);

export function stickDirection(x: number, y: number): Direction | null {
  if (Math.max(Math.abs(x), Math.abs(y)) < STICK_DEAD_ZONE) return null;
  if (Math.abs(y) >= Math.abs(x)) return y > 0 ? 'down' : 'up';
  return x > 0 ? 'right' : 'left';
}

export function padDirection(pad: PadReading): Direction | null {
  for (const [index, dir] of DIRECTION_BUTTONS) if (isHeld(pad.buttons[index])) return dir;
  return stickDirection(pad.axes[0] ?? 0, pad.axes[1] ?? 0);
}

/** One frame of one controller: updates its record and returns the actions it emits. */
export function readPad(record: PadRecord, pad: PadReading, now: number): PadAction[] {
  const actions: PadAction[] = [];
  for (const [index, action] of BUTTON_ACTIONS) {
    const down = isHeld(pad.buttons[index]);
    if (down && !record.held.has(action)) actions.push(action);
    if (down) record.held.add(action);
    else record.held.delete(action);
  }
  const dir = padDirection(pad);
  if (dir === null) record.direction = null;
  else if (dir === record.direction) {
    if (now >= record.nextRepeat) {
      actions.push(dir);
      record.nextRepeat = now + REPEAT_MS;
    }
  } else {
    record.direction = dir;
    actions.push(dir);
    record.nextRepeat = now + FIRST_REPEAT_MS;
  }
  return actions;
}

/** The vertical scroll of the right stick for one frame, 0 inside its dead zone. */
export function stickScroll(pad: PadReading): number {
  const value = pad.axes[3] ?? 0;
  return Math.abs(value) < SCROLL_DEAD_ZONE ? 0 : Math.round(value * SCROLL_PX);
}

function connectedPads(win: Window): PadReading[] {
  const list = typeof win.navigator.getGamepads === 'function' ? win.navigator.getGamepads() : [];
  return [...(list ?? [])].filter((p): p is Gamepad => !!p && p.connected !== false);
}

export interface GamepadOptions {
  /** Performs an action; the page's own handling by default. */
  perform?: (action: PadAction) => void;
}

/** Starts the controller module for a window; returns the function that stops it. */
export function startGamepadNavigation(win: Window = window, options: GamepadOptions = {}): () => void {
  const doc = win.document;
  const perform = options.perform ?? ((action: PadAction) => performPadAction(action, { doc, back: () => goBack() }));
  const records = new Map<number, PadRecord>();
  let stopped = false;
  let frame: number | null = null;

  const poll = () => {
    frame = null;
    if (stopped) return;
    const pads = connectedPads(win);
    if (pads.length === 0) {
      records.clear();
      return;
    }
    const active = doc.visibilityState === 'visible' && doc.hasFocus();
    const now = win.performance.now();
    for (const pad of pads) {
      let record = records.get(pad.index);
      if (!record) {
        record = { held: new Set(), direction: null, nextRepeat: 0 };
        records.set(pad.index, record);
      }
      const actions = readPad(record, pad, now);
      if (!active) continue;
      if (actions.length > 0) doc.documentElement.classList.add(PAD_CLASS);
      for (const action of actions) perform(action);
      const scroll = stickScroll(pad);
      if (scroll !== 0) win.scrollBy({ top: scroll, behavior: 'instant' });
    }
    frame = win.requestAnimationFrame(poll);
  };

  const wake = () => {
    if (!stopped && frame === null) frame = win.requestAnimationFrame(poll);
  };
  const pointer = () => doc.documentElement.classList.remove(PAD_CLASS);

  win.addEventListener('gamepadconnected', wake);
  win.addEventListener('pointermove', pointer, { passive: true });
  win.addEventListener('pointerdown', pointer, { passive: true });
  if (connectedPads(win).length > 0) wake();

  return () => {
    stopped = true;
    if (frame !== null) win.cancelAnimationFrame(frame);
    frame = null;
    win.removeEventListener('gamepadconnected', wake);
    win.removeEventListener('pointermove', pointer);
    win.removeEventListener('pointerdown', pointer);
  };
}
