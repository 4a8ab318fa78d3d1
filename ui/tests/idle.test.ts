// Idle work: steps run while the page leaves time for them, and stop when cancelled.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { whenIdleSteps } from '../src/core/idle';

afterEach(() => {
  vi.unstubAllGlobals();
});

function* counted(done: number[], total: number) {
  for (let i = 0; i < total; i++) {
    done.push(i);
    yield;
  }
}

describe('idle steps', () => {
  it('run as many steps in each idle period as its time allows, one at least', () => {
    const periods: ((deadline: IdleDeadline) => void)[] = [];
    vi.stubGlobal('requestIdleCallback', (run: (deadline: IdleDeadline) => void) => periods.push(run));
    vi.stubGlobal('cancelIdleCallback', () => {});
    const done: number[] = [];
    whenIdleSteps(counted(done, 6));
    // Time for three steps, then for none: still one.
    const left = [6, 3, 0];
    periods.shift()!({ didTimeout: false, timeRemaining: () => left.shift() ?? 0 });
    expect(done).toEqual([0, 1, 2]);
    periods.shift()!({ didTimeout: true, timeRemaining: () => 0 });
    expect(done).toEqual([0, 1, 2, 3]);
    periods.shift()!({ didTimeout: false, timeRemaining: () => 50 });
    expect(done).toEqual([0, 1, 2, 3, 4, 5]);
    expect(periods).toHaveLength(0);
  });

  it('run no step once cancelled', () => {
    const periods: ((deadline: IdleDeadline) => void)[] = [];
    const cancelled: number[] = [];
    let requests = 0;
    vi.stubGlobal('requestIdleCallback', (run: (deadline: IdleDeadline) => void) => {
      periods.push(run);
      return ++requests;
    });
    vi.stubGlobal('cancelIdleCallback', (handle: number) => cancelled.push(handle));
    const done: number[] = [];
    const cancel = whenIdleSteps(counted(done, 6));
    periods.shift()!({ didTimeout: false, timeRemaining: () => 0 });
    cancel();
    expect(cancelled).toEqual([2]);
    periods.shift()?.({ didTimeout: false, timeRemaining: () => 50 });
    expect(done).toEqual([0]);
  });
});
