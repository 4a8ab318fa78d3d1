// Controller polling, roving focus moves, spatial search and the menu's item walk.
import { afterEach, describe, expect, it } from 'vitest';
import { nextEnabled } from '../src/elements/OverflowMenu';
import {
  FIRST_REPEAT_MS,
  PAD_CLASS,
  readPad,
  REPEAT_MS,
  startGamepadNavigation,
  stickDirection,
  stickScroll,
  type PadReading,
  type PadRecord,
} from '../src/nav/gamepad';
import type { PadAction } from '../src/nav/padActions';
import { rovingIndex } from '../src/nav/roving';
import { spatialPick, spatialScore, type Box } from '../src/nav/spatial';

const record = (): PadRecord => ({ held: new Set(), direction: null, nextRepeat: 0 });
const pad = (held: number[] = [], axes: number[] = [0, 0, 0, 0], value = 1): PadReading => ({
  index: 0,
  buttons: Array.from({ length: 17 }, (_, i) => (held.includes(i) ? { pressed: value > 0.5, value } : { pressed: false, value: 0 })),
  axes,
});

describe('controller reading', () => {
  it('repeats a held direction after 380 ms, then every 110 ms, and restarts on a new direction', () => {
    const r = record();
    const at = (t: number, held: number[]) => readPad(r, pad(held), t);
    expect(at(1000, [13])).toEqual(['down']);
    expect(at(1000 + FIRST_REPEAT_MS - 1, [13])).toEqual([]);
    expect(at(1000 + FIRST_REPEAT_MS, [13])).toEqual(['down']);
    expect(at(1000 + FIRST_REPEAT_MS + REPEAT_MS - 1, [13])).toEqual([]);
    expect(at(1000 + FIRST_REPEAT_MS + REPEAT_MS, [13])).toEqual(['down']);
    expect(at(1500, [15])).toEqual(['right']);
    expect(at(1500 + FIRST_REPEAT_MS - 1, [15])).toEqual([]);
    expect(at(1500 + FIRST_REPEAT_MS, [15])).toEqual(['right']);
    expect(at(2000, [])).toEqual([]);
    expect(at(2001, [15])).toEqual(['right']);
  });

  it('emits a button once per press, in the table order, a value above 0.5 counting as held', () => {
    const r = record();
    expect(readPad(r, pad([9, 0, 4]), 0)).toEqual<PadAction[]>(['confirm', 'prevSection', 'menu']);
    expect(readPad(r, pad([9, 0, 4]), 20)).toEqual([]);
    expect(readPad(r, pad([4]), 40)).toEqual([]);
    expect(readPad(r, pad([0, 4]), 60)).toEqual(['confirm']);
    expect(readPad(record(), { index: 0, buttons: [{ pressed: false, value: 0.6 }], axes: [] }, 0)).toEqual(['confirm']);
    expect(readPad(record(), { index: 0, buttons: [{ pressed: false, value: 0.5 }], axes: [] }, 0)).toEqual([]);
  });

  it.each([
    [0.5, 0.5, null],
    [0.6, 0.6, 'down'],
    [0.54, 0, null],
    [0.55, 0, 'right'],
    [-0.8, 0.2, 'left'],
    [0.6, -0.7, 'up'],
    [-0.9, -0.9, 'up'],
  ])('reads the left stick at (%s, %s) as %s', (x, y, dir) => {
    expect(stickDirection(x, y)).toBe(dir);
  });

  it('lets the d-pad win over the stick', () => {
    expect(readPad(record(), pad([14], [0.9, 0, 0, 0]), 0)).toEqual(['left']);
  });

  it.each([
    [-1, -22],
    [-0.2, 0],
    [0.25, 6],
    [0.5, 11],
    [1, 22],
  ])('scrolls %s of the right stick as %s pixels', (axis, px) => {
    expect(stickScroll(pad([], [0, 0, 0, axis]))).toBe(px);
  });
});

/** A window with controllable frames, controllers and focus. */
function fakeWindow() {
  const frames = new Map<number, FrameRequestCallback>();
  let nextFrame = 1;
  let now = 0;
  let pads: (PadReading & { connected: boolean })[] = [];
  let focus = true;
  const listeners = new Map<string, Set<() => void>>();
  const doc = {
    visibilityState: 'visible',
    hasFocus: () => focus,
    documentElement: document.createElement('html'),
  };
  const win = {
    document: doc,
    navigator: { getGamepads: () => pads },
    performance: { now: () => now },
    requestAnimationFrame: (cb: FrameRequestCallback) => {
      frames.set(nextFrame, cb);
      return nextFrame++;
    },
    cancelAnimationFrame: (id: number) => frames.delete(id),
    addEventListener: (name: string, cb: () => void) => listeners.set(name, (listeners.get(name) ?? new Set()).add(cb)),
    removeEventListener: (name: string, cb: () => void) => listeners.get(name)?.delete(cb),
    scrollBy: () => undefined,
  };
  return {
    win: win as unknown as Window,
    doc,
    pendingFrames: () => frames.size,
    listenerCount: () => [...listeners.values()].reduce((n, s) => n + s.size, 0),
    fire: (name: string) => listeners.get(name)?.forEach((cb) => cb()),
    setPads: (next: PadReading[]) => (pads = next.map((p) => ({ ...p, connected: true }))),
    setFocus: (on: boolean) => (focus = on),
    frame(ms = 16) {
      now += ms;
      const due = [...frames.entries()];
      frames.clear();
      for (const [, cb] of due) cb(now);
    },
  };
}

describe('startGamepadNavigation', () => {
  let stop: (() => void) | null = null;
  afterEach(() => stop?.());

  it('stays idle without a controller and starts polling when one connects', () => {
    const w = fakeWindow();
    const seen: PadAction[] = [];
    stop = startGamepadNavigation(w.win, { perform: (a) => seen.push(a) });
    expect(w.pendingFrames()).toBe(0);
    w.setPads([pad([0])]);
    w.fire('gamepadconnected');
    w.frame();
    expect(seen).toEqual(['confirm']);
    expect(w.doc.documentElement.classList.contains(PAD_CLASS)).toBe(true);
    w.fire('pointermove');
    expect(w.doc.documentElement.classList.contains(PAD_CLASS)).toBe(false);
    w.setPads([]);
    w.frame();
    expect(w.pendingFrames()).toBe(0);
  });

  it('ignores a press held while the window had no focus, and acts on the next press', () => {
    const w = fakeWindow();
    const seen: PadAction[] = [];
    w.setPads([pad()]);
    stop = startGamepadNavigation(w.win, { perform: (a) => seen.push(a) });
    w.setFocus(false);
    w.setPads([pad([0])]);
    w.frame();
    w.setFocus(true);
    w.frame();
    w.frame();
    expect(seen).toEqual([]);
    w.setPads([pad()]);
    w.frame();
    w.setPads([pad([0])]);
    w.frame();
    expect(seen).toEqual(['confirm']);
  });

  it('stops: no pending frame and no listener is left', () => {
    const w = fakeWindow();
    w.setPads([pad()]);
    const end = startGamepadNavigation(w.win, { perform: () => undefined });
    expect(w.pendingFrames()).toBe(1);
    expect(w.listenerCount()).toBe(3);
    end();
    expect(w.pendingFrames()).toBe(0);
    expect(w.listenerCount()).toBe(0);
  });
});

describe('roving moves', () => {
  it.each<[string, number, number, 'row' | 'grid', number, number | null]>([
    ['ArrowRight', 2, 5, 'row', 1, 3],
    ['ArrowRight', 4, 5, 'row', 1, 4],
    ['ArrowLeft', 0, 5, 'row', 1, 0],
    ['Home', 3, 5, 'row', 1, 0],
    ['End', 1, 5, 'row', 1, 4],
    ['ArrowDown', 1, 5, 'row', 1, null],
    ['Enter', 1, 5, 'grid', 4, null],
    ['ArrowDown', 1, 14, 'grid', 4, 5],
    ['ArrowUp', 5, 14, 'grid', 4, 1],
    ['ArrowUp', 2, 14, 'grid', 4, -1],
    ['ArrowDown', 11, 14, 'grid', 4, 13],
    ['ArrowDown', 12, 14, 'grid', 4, -1],
    ['ArrowDown', 9, 14, 'grid', 4, 13],
  ])('%s from %s of %s in a %s (%s a line) goes to %s', (key, index, count, mode, perLine, expected) => {
    expect(rovingIndex(key, index, count, mode, perLine)).toBe(expected);
  });
});

describe('spatial search', () => {
  const box = (left: number, top: number, w = 100, h = 50): Box => ({ left, top, right: left + w, bottom: top + h });
  const from = box(100, 100);

  it('scores gap plus twice the offset, with 2 pixels of tolerance', () => {
    expect(spatialScore(from, box(100, 160), 'down')).toBe(10);
    expect(spatialScore(from, box(130, 160), 'down')).toBe(70);
    expect(spatialScore(from, box(100, 148), 'down')).toBe(0);
    expect(spatialScore(from, box(100, 147), 'down')).toBeNull();
    expect(spatialScore(from, box(210, 100), 'right')).toBe(10);
    expect(spatialScore(from, box(-20, 100), 'left')).toBe(20);
    expect(spatialScore(from, box(100, 30), 'up')).toBe(20);
  });

  it('picks the lowest score and the first on a tie', () => {
    const candidates = [box(300, 200), box(100, 400), box(40, 200), box(160, 200)];
    expect(spatialPick(from, candidates, 'down')).toBe(2);
    expect(spatialPick(from, [box(0, 0)], 'right')).toBe(-1);
  });
});

describe('menu item walk', () => {
  const items = [{}, { disabled: true }, {}];
  it.each<[number, 1 | -1, number]>([
    [0, 1, 2],
    [2, 1, 0],
    [0, -1, 2],
    [-1, 1, 0],
    [3, -1, 2],
  ])('from %s by %s reaches %s', (from, step, expected) => {
    expect(nextEnabled(items, from, step)).toBe(expected);
  });
  it('finds nothing when every item is disabled', () => {
    expect(nextEnabled([{ disabled: true }], -1, 1)).toBe(-1);
  });
});
