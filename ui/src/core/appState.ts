// The page's one store: its state record, initial values and shared readers.
import { i18nFor, resolveLanguage, localizedString, type I18n } from './i18n';
import type { CoreError, IpcKind } from './ipc';
import { titleCase } from './gameModel';
import { createStore, type Store } from './store';
import type {
  Catalog,
  CatalogGame,
  CommunityView,
  GameView,
  NetStatus,
  NewsView,
  PresenceValue,
  SettingsView,
  StorageReport,
  TaskKind,
  UpdaterStatus,
} from './types';

export interface HistoryEntry {
  key: string;
  game_id: string;
  kind: TaskKind;
  version: string;
  phase: 'completed' | 'failed' | 'cancelled';
  error: CoreError | null;
  bytes_total: number;
  at: string;
}

export type ToastTone = 'info' | 'success' | 'warning' | 'error';

export interface Toast {
  id: number;
  tone: ToastTone;
  message: string;
  action?: { label: string; run: () => void };
}

export interface LibraryMove {
  path: string;
  moveGames: boolean;
  done: number;
  total: number;
  started: boolean;
}

export interface AppState {
  phase: 'loading' | 'ready' | 'fatal';
  fatalReason: string | null;
  ipcKind: IpcKind | null;
  edition: string;
  os: string;
  appVersion: string;
  systemLocale: string;
  lang: string;
  settings: SettingsView | null;
  catalog: Catalog | null;
  gamesById: Record<string, CatalogGame>;
  net: NetStatus;
  syncing: boolean;
  catalogTimedOut: boolean;
  views: Record<string, GameView>;
  updater: UpdaterStatus | null;
  storage: StorageReport | null;
  libraryMove: LibraryMove | null;
  history: HistoryEntry[];
  speed: { key: string; samples: number[] } | null;
  toasts: Toast[];
  pending: Record<string, true>;
  updateBannerDismissed: string | null;
  news: NewsView | null;
  community: CommunityView | null;
  presence: PresenceValue | null;
  chatOpen: { gameId: string | null } | null;
  /** Games whose verification the page started, each with whether "verifying" was seen since. */
  verifying: Record<string, boolean>;
}

export function browserLocale(): string {
  const lang = typeof navigator === 'undefined' ? '' : navigator.language;
  return lang || 'fr-FR';
}

export function initialState(systemLocale: string = browserLocale()): AppState {
  return {
    phase: 'loading',
    fatalReason: null,
    ipcKind: null,
    edition: 'desktop',
    os: 'windows',
    appVersion: '',
    systemLocale,
    lang: resolveLanguage('system', systemLocale),
    settings: null,
    catalog: null,
    gamesById: {},
    net: { online: true, last_sync_at: null },
    syncing: false,
    catalogTimedOut: false,
    views: {},
    updater: null,
    storage: null,
    libraryMove: null,
    history: [],
    speed: null,
    toasts: [],
    pending: {},
    updateBannerDismissed: null,
    news: null,
    community: null,
    presence: null,
    chatOpen: null,
    verifying: {},
  };
}

export type AppStore = Store<AppState>;

export const appStore: AppStore = createStore(initialState());

/** The texts and formats of the page's current language. */
export function currentI18n(state: AppState = appStore.getState()): I18n {
  return i18nFor(state.lang, state.systemLocale);
}

/** The game's title in the page's language, else its id title-cased. */
export function gameTitle(gameId: string, state: AppState = appStore.getState()): string {
  const game = state.gamesById[gameId];
  const title = game ? localizedString(game.title, state.lang) : '';
  return title || titleCase(gameId);
}
