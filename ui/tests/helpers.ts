// Small builders shared by the page tests.
import { appStore, initialState } from '../src/core/appState';
import { useIpcAdapter } from '../src/core/bridge';
import type { CommandArgs, EventHandler, IpcAdapter } from '../src/core/ipc';
import type { GameState, GameView, TaskRecord } from '../src/core/types';

export { catalog, game } from './fixtures';

export function resetStore(patch: Partial<ReturnType<typeof appStore.getState>> = {}): void {
  appStore.setState({ ...initialState('fr-FR'), ...patch });
}

export function task(gameId: string, extra: Partial<TaskRecord> = {}): TaskRecord {
  return {
    game_id: gameId,
    release_id: 'R1',
    version: '1.0.0',
    kind: 'install',
    phase: 'downloading',
    bytes_done: 10,
    bytes_total: 100,
    error: null,
    created_at: '2026-02-01T10:00:00Z',
    updated_at: '2026-02-01T10:00:05Z',
    ...extra,
  };
}

export function view(gameId: string, state: GameState, extra: Partial<GameView> = {}): GameView {
  return { game_id: gameId, state, installed: null, task: null, ...extra };
}

export function installed(gameId: string, releaseId = 'R1', extra: Partial<NonNullable<GameView['installed']>> = {}) {
  return {
    game_id: gameId,
    release_id: releaseId,
    version: '1.0.0',
    revision: 1,
    install_dir: `/games/${gameId}`,
    size_bytes: 200,
    installed_at: '2026-01-02T00:00:00Z',
    last_played_at: null,
    ...extra,
  };
}

export interface ScriptedAdapter extends IpcAdapter {
  calls: { command: string; args: CommandArgs }[];
  emit(event: string, payload: unknown): void;
  listeners: Map<string, Set<EventHandler>>;
}

/** An adapter whose commands answer from a table of functions (a missing one rejects as the shell does). */
export function scriptedAdapter(
  commands: Record<string, (args: CommandArgs) => unknown>,
  kind: 'shell' | 'mock' = 'shell',
): ScriptedAdapter {
  const listeners = new Map<string, Set<EventHandler>>();
  const adapter: ScriptedAdapter = {
    kind,
    calls: [],
    listeners,
    async invoke(command, args) {
      adapter.calls.push({ command, args });
      const run = commands[command];
      if (!run) throw `Command ${command} not found`;
      return await run(args);
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
  };
  return adapter;
}

export function install(adapter: IpcAdapter | null): void {
  useIpcAdapter(adapter);
}

/** A promise with its resolver, to hold a reply until the test releases it. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const flush = () => new Promise<void>((r) => setTimeout(r, 0));
