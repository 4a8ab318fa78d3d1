// Drives the simulation on a manual clock: the page's tests and the
// simulation's own use it to replay scenarios exactly.

import { EVENT_NAMES } from '../core/ipc';
import { ManualClock } from './clock';
import type { CreateMockOptions, MockIpc } from './mock';
import { createMockIpc } from './mock';

export const HARNESS_START = Date.UTC(2026, 5, 1, 12, 0, 0);

export interface SentEvent {
  event: string;
  payload: unknown;
  at: number;
}

export interface SimHarness {
  ipc: MockIpc;
  clock: ManualClock;
  /** Every event sent so far, oldest first. */
  events: SentEvent[];
  /** Invokes a command, moving simulated time until it answers. */
  call<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Invokes a command that must fail; resolves with its rejection. */
  refusal(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Moves simulated time forward. */
  run(ms: number): Promise<void>;
  /** Events of one name, oldest first. */
  sent(event: string): unknown[];
}

export async function startSim(options: CreateMockOptions = {}): Promise<SimHarness> {
  const clock = new ManualClock(HARNESS_START);
  const ipc = createMockIpc({ latency: 10, backgroundSync: false, search: '', systemLocale: 'fr-FR', ...options, clock });
  const events: SentEvent[] = [];
  for (const event of EVENT_NAMES) await ipc.listen(event, (payload) => events.push({ event, payload, at: clock.now() }));
  await ipc.controls.ready();
  return {
    ipc,
    clock,
    events,
    call: <T>(command: string, args: Record<string, unknown> = {}) => clock.settle(ipc.invoke(command, args)) as Promise<T>,
    refusal: async (command, args = {}) => {
      try {
        await clock.settle(ipc.invoke(command, args));
      } catch (failure) {
        return failure;
      }
      throw new Error(`${command} did not fail`);
    },
    run: (ms) => clock.advance(ms),
    sent: (event) => events.filter((e) => e.event === event).map((e) => e.payload),
  };
}
