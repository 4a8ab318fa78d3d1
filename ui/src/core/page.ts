// The page's start and the launcher events that keep the store current.
import { installGame, loadSettings, loadStorageInfo } from './actions';
import { appStore, currentI18n, gameTitle } from './appState';
import { getIpcAdapter, setLastUsedIpc } from './bridge';
import { EVENT_NAMES, normalizeError, type EventName, type IpcAdapter, type Unlisten } from './ipc';
import { applyGameViewPatch, applySnapshot, bootstrapPatch } from './reducers';
import { finishToast, reportError, showToast } from './toasts';
import type { BootstrapReply, Catalog, GameView, NetStatus } from './types';

export const CATALOG_WAIT_MS = 12_000;

/** Games whose verification the page started, and whether "verifying" was seen since. */
const verifying = new Map<string, { seen: boolean }>();

export function beginVerification(gameId: string): void {
  verifying.set(gameId, { seen: false });
}

export function endVerification(gameId: string): void {
  verifying.delete(gameId);
}

export interface ApplyOptions {
  /** The view is the reply of the verification itself: it is the outcome. */
  verifyReply?: boolean;
}

/** A "game-changed" payload or a game command's reply. */
export function applyGameView(view: GameView, options: ApplyOptions = {}): void {
  const { patch, finished } = applyGameViewPatch(appStore.getState(), view);
  appStore.setState(patch);
  if (finished) finishToast(finished);
  completeVerification(view, options.verifyReply === true);
}

function completeVerification(view: GameView, isReply: boolean): void {
  const mark = verifying.get(view.game_id);
  if (!mark) return;
  if (view.state === 'verifying') {
    mark.seen = true;
    return;
  }
  if (!mark.seen && !isReply) return;
  verifying.delete(view.game_id);
  const { t } = currentI18n();
  const title = gameTitle(view.game_id);
  if (view.state === 'broken') {
    showToast('warning', t.game.verifyBroken(title), { label: t.action.repair, run: () => void installGame(view.game_id) });
  } else if (view.installed) {
    showToast('success', t.game.verifyOk(title));
  }
}

let catalogTimer: ReturnType<typeof setTimeout> | null = null;

export function cancelCatalogWait(): void {
  if (catalogTimer !== null) clearTimeout(catalogTimer);
  catalogTimer = null;
}

/** While online without a catalogue, marks the wait as timed out after 12 s. */
export function armCatalogWait(): void {
  cancelCatalogWait();
  const { catalog, net } = appStore.getState();
  if (catalog || !net.online) return;
  catalogTimer = setTimeout(() => {
    catalogTimer = null;
    if (!appStore.getState().catalog) appStore.setState({ catalogTimedOut: true });
  }, CATALOG_WAIT_MS);
}

export function finishLibraryMove(): void {
  if (!appStore.getState().libraryMove) return;
  appStore.setState({ libraryMove: null });
  showToast('success', currentI18n().t.settings.library.moved);
  void loadSettings();
  void loadStorageInfo();
}

interface LibraryMoveEvent {
  done: number;
  total: number;
  finished: boolean;
  error: unknown;
}

function onLibraryMove(payload: LibraryMoveEvent): void {
  if (payload.error) {
    appStore.setState({ libraryMove: null });
    reportError(normalizeError(payload.error));
    void loadSettings();
    return;
  }
  if (payload.finished) {
    finishLibraryMove();
    return;
  }
  const running = appStore.getState().libraryMove;
  appStore.setState({
    libraryMove: {
      path: running?.path ?? '',
      moveGames: running?.moveGames ?? true,
      done: payload.done,
      total: payload.total,
      started: true,
    },
  });
}

const handlers: Record<EventName, (payload: never) => void> = {
  'catalog-updated': (payload: { catalog: Catalog | null; net: NetStatus; games: GameView[] }) => {
    cancelCatalogWait();
    const state = appStore.getState();
    appStore.setState({ ...applySnapshot(state, payload.catalog, payload.games), net: payload.net, catalogTimedOut: false });
  },
  'net-status': (payload: NetStatus) => {
    const wasOnline = appStore.getState().net.online;
    appStore.setState({ net: payload });
    if (!wasOnline && payload.online) showToast('info', currentI18n().t.net.backOnline);
    armCatalogWait();
  },
  'game-changed': (payload: GameView) => applyGameView(payload),
  'game-exited': () => undefined,
  'library-move': onLibraryMove,
  'updater-status': (payload: AppStateValue<'updater'>) => appStore.setState({ updater: payload }),
  'news-updated': (payload: AppStateValue<'news'>) => appStore.setState({ news: payload }),
  'community-updated': (payload: AppStateValue<'community'>) => appStore.setState({ community: payload }),
  'presence-updated': (payload: AppStateValue<'presence'>) => appStore.setState({ presence: payload }),
};

type AppStateValue<K extends keyof ReturnType<typeof appStore.getState>> = ReturnType<typeof appStore.getState>[K];

export function handleEvent(event: EventName, payload: unknown): void {
  (handlers[event] as (p: unknown) => void)(payload);
}

let subscriptions: Unlisten[] = [];
let startGeneration = 0;

function endSubscriptions(): void {
  for (const end of subscriptions) end();
  subscriptions = [];
}

export interface StartOptions {
  getAdapter?: () => Promise<IpcAdapter>;
}

/** Starts the page: subscribe, bootstrap, then replay what arrived meanwhile. */
export async function startPage(options: StartOptions = {}): Promise<void> {
  const generation = ++startGeneration;
  endSubscriptions();
  cancelCatalogWait();
  appStore.setState({ phase: 'loading', fatalReason: null });
  try {
    const adapter = await (options.getAdapter ?? getIpcAdapter)();
    setLastUsedIpc(adapter);
    let queue: { event: EventName; payload: unknown }[] | null = [];
    const deliver = (event: EventName) => (payload: unknown) => {
      if (generation !== startGeneration) return;
      if (queue) queue.push({ event, payload });
      else handleEvent(event, payload);
    };
    const ends = await Promise.all(EVENT_NAMES.map((event) => adapter.listen(event, deliver(event))));
    if (generation !== startGeneration) {
      for (const end of ends) end();
      return;
    }
    subscriptions = ends;
    const reply = (await adapter.invoke('bootstrap', {})) as BootstrapReply;
    if (generation !== startGeneration) return;
    appStore.setState(bootstrapPatch(appStore.getState(), reply, adapter.kind));
    const queued = queue;
    queue = null;
    for (const { event, payload } of queued) handleEvent(event, payload);
    armCatalogWait();
  } catch (failure) {
    if (generation !== startGeneration) return;
    const reason = (failure as { reason?: unknown } | null)?.reason;
    appStore.setState({ phase: 'fatal', fatalReason: typeof reason === 'string' ? reason : null });
  }
}
