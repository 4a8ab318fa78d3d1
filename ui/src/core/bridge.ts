// Picks the page's bridge once and carries every command call.
import { normalizeError, type CommandArgs, type CommandName, type IpcAdapter } from './ipc';

/** The scheme and host under which the launcher serves the page itself. */
export const PAGE_SCHEME = 'korvendil:';
export const PAGE_HOST = 'korvendil.localhost';

export class BridgeMissingError extends Error {
  readonly reason = 'bridge-missing';
  constructor() {
    super('the launcher bridge is missing');
  }
}

export interface SelectionEnv {
  win: Pick<Window, '__KORVENDIL__'> & { location: Pick<Location, 'protocol' | 'hostname'> };
  loadShell: () => Promise<{ createShellIpc: typeof import('./shell').createShellIpc }>;
  loadMock: () => Promise<{ createMockIpc: () => IpcAdapter | Promise<IpcAdapter> }>;
}

/** True when the page is served by an installed launcher (its own scheme or host). */
export function isOwnOrigin(location: Pick<Location, 'protocol' | 'hostname'>): boolean {
  return location.protocol === PAGE_SCHEME || location.hostname === PAGE_HOST;
}

export async function selectIpcAdapter(env: SelectionEnv = defaultEnv()): Promise<IpcAdapter> {
  const bridge = env.win.__KORVENDIL__;
  if (bridge) {
    const { createShellIpc } = await env.loadShell();
    return createShellIpc(bridge);
  }
  if (isOwnOrigin(env.win.location)) throw new BridgeMissingError();
  const { createMockIpc } = await env.loadMock();
  return await createMockIpc();
}

function defaultEnv(): SelectionEnv {
  return {
    win: window,
    loadShell: () => import('./shell'),
    loadMock: async () => {
      const [{ createMockIpc }, { validateReview }] = await Promise.all([import('../sim/mock'), import('../community/community')]);
      return { createMockIpc: () => createMockIpc({ checkReview: validateReview }) };
    },
  };
}

let selection: Promise<IpcAdapter> | null = null;
let selected: IpcAdapter | null = null;
let lastUsed: IpcAdapter | null = null;

/** The first call starts the selection; later calls share its promise (a failed one is retried). */
export function getIpcAdapter(): Promise<IpcAdapter> {
  if (!selection) {
    const started = selectIpcAdapter().then(
      (adapter) => {
        selected = adapter;
        return adapter;
      },
      (failure: unknown) => {
        selection = null;
        throw failure;
      },
    );
    selection = started;
  }
  return selection;
}

export function currentIpc(): IpcAdapter | null {
  return selected;
}

/** Remembers the adapter a start used, for calls made while another selection runs. */
export function setLastUsedIpc(adapter: IpcAdapter | null): void {
  lastUsed = adapter;
}

/** Installs an adapter directly (tests, embedding). */
export function useIpcAdapter(adapter: IpcAdapter | null): void {
  selected = adapter;
  lastUsed = adapter;
  selection = adapter ? Promise.resolve(adapter) : null;
}

/** Calls one command; every failure comes out as a `CoreError`. */
export async function callCore<T = unknown>(command: CommandName, args: CommandArgs = {}): Promise<T> {
  try {
    const adapter = selected ?? lastUsed ?? (await getIpcAdapter());
    return (await adapter.invoke(command, args)) as T;
  } catch (failure) {
    throw normalizeError(failure);
  }
}
