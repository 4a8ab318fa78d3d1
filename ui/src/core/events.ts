// The launcher events and what each changes in the store; the game views that
// events and game commands deliver go through `applyGameView`.
import { appStore, currentI18n, type AppState } from './appState';
import { armCatalogWait, cancelCatalogWait } from './catalogWait';
import { followUps } from './followUps';
import { normalizeError, type EventName } from './ipc';
import { applyGameViewPatch, applySnapshot } from './reducers';
import { finishToast, reportError, showToast } from './toasts';
import type { Catalog, GameView, NetStatus } from './types';
import { completeVerification } from './verification';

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

/** Ends a running library move: a toast, then the settings and storage figures read again. */
export function finishLibraryMove(): void {
  if (!appStore.getState().libraryMove) return;
  appStore.setState({ libraryMove: null });
  showToast('success', currentI18n().t.settings.library.moved);
  followUps().loadSettings();
  followUps().loadStorageInfo();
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
    followUps().loadSettings();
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
  'updater-status': (payload: AppState['updater']) => appStore.setState({ updater: payload }),
  'news-updated': (payload: AppState['news']) => appStore.setState({ news: payload }),
  'community-updated': (payload: AppState['community']) => appStore.setState({ community: payload }),
  'presence-updated': (payload: AppState['presence']) => appStore.setState({ presence: payload }),
};

export function handleEvent(event: EventName, payload: unknown): void {
  (handlers[event] as (p: unknown) => void)(payload);
}
