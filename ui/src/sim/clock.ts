// Time as the simulation sees it. The page uses the system clock; tests use a
// `ManualClock`, whose timers run only when the test moves time forward.

export type TimerId = number;

export interface SimClock {
  /** Milliseconds since 1970. */
  now(): number;
  setTimeout(run: () => void, ms: number): TimerId;
  clearTimeout(id: TimerId): void;
}

export const systemClock: SimClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms) as unknown as TimerId,
  clearTimeout: (id) => globalThis.clearTimeout(id),
};

interface PendingTimer {
  id: TimerId;
  due: number;
  run: () => void;
}

/** Lets queued promise callbacks run, so that awaited steps can arm their next timer. */
function settleMicrotasks(): Promise<void> {
  return new Promise((resolve) => globalThis.setTimeout(resolve, 0));
}

export class ManualClock implements SimClock {
  private current: number;
  private timers: PendingTimer[] = [];
  private lastId = 0;

  constructor(start: number) {
    this.current = start;
  }

  now(): number {
    return this.current;
  }

  setTimeout(run: () => void, ms: number): TimerId {
    this.lastId += 1;
    this.timers.push({ id: this.lastId, due: this.current + Math.max(0, ms), run });
    return this.lastId;
  }

  clearTimeout(id: TimerId): void {
    this.timers = this.timers.filter((t) => t.id !== id);
  }

  /** Number of timers still waiting. */
  get pending(): number {
    return this.timers.length;
  }

  /** Moves time forward by `ms`, running every timer that falls due, in order. */
  async advance(ms: number): Promise<void> {
    const target = this.current + ms;
    await settleMicrotasks();
    for (;;) {
      const due = this.nextDue(target);
      if (!due) break;
      this.timers = this.timers.filter((t) => t !== due);
      this.current = due.due;
      due.run();
      await settleMicrotasks();
    }
    this.current = target;
  }

  /** Advances in steps until the promise settles; fails after `limitMs` of simulated time. */
  async settle<T>(promise: Promise<T>, limitMs = 600_000, stepMs = 50): Promise<T> {
    let done = false;
    const watched = promise.finally(() => {
      done = true;
    });
    watched.catch(() => undefined);
    for (let spent = 0; !done; spent += stepMs) {
      if (spent > limitMs) throw new Error(`still pending after ${limitMs} ms of simulated time`);
      await this.advance(stepMs);
    }
    return watched;
  }

  private nextDue(target: number): PendingTimer | undefined {
    let best: PendingTimer | undefined;
    for (const t of this.timers) {
      if (t.due <= target && (!best || t.due < best.due || (t.due === best.due && t.id < best.id))) best = t;
    }
    return best;
  }
}
