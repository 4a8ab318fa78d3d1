// Pure state changes: snapshots, game views and settings.
import type { AppState, HistoryEntry } from './appState';
import { activeTask } from './gameModel';
import { historyEntryFor, speedSamples, upsertHistory } from './history';
import { resolveLanguage } from './i18n';
import type { IpcKind } from './ipc';
import type { BootstrapReply, Catalog, CatalogGame, GameView, SettingsView } from './types';

/** A view of a game outside the catalogue, not installed and with no active task is not kept. */
export function isHiddenView(view: GameView, gamesById: Record<string, CatalogGame>): boolean {
  return !gamesById[view.game_id] && !view.installed && !activeTask(view);
}

export interface GameViewResult {
  patch: Pick<AppState, 'views' | 'history' | 'speed'>;
  /** The entry when it is new to the history (it raises a finish toast). */
  finished: HistoryEntry | null;
}

export function applyGameViewPatch(state: AppState, view: GameView): GameViewResult {
  const previous = state.views[view.game_id];
  const views = { ...state.views };
  if (isHiddenView(view, state.gamesById)) delete views[view.game_id];
  else views[view.game_id] = view;
  const entry = historyEntryFor(previous, view);
  const isNew = !!entry && !state.history.some((e) => e.key === entry.key);
  return {
    patch: {
      views,
      history: entry ? upsertHistory(state.history, entry) : state.history,
      speed: speedSamples(state.speed, view),
    },
    finished: isNew ? entry : null,
  };
}

function indexById(catalog: Catalog | null): Record<string, CatalogGame> {
  const out: Record<string, CatalogGame> = {};
  for (const game of catalog?.games ?? []) out[game.id] = game;
  return out;
}

/** A full catalogue and game list; raises no finish toast. */
export function applySnapshot(
  state: AppState,
  catalog: Catalog | null,
  games: readonly GameView[] | null | undefined,
): Pick<AppState, 'catalog' | 'gamesById' | 'views' | 'history'> {
  const gamesById = indexById(catalog);
  const views: Record<string, GameView> = {};
  let history = state.history;
  for (const view of games ?? []) {
    const entry = historyEntryFor(state.views[view.game_id], view);
    if (entry && (state.phase === 'ready' || entry.phase === 'failed')) history = upsertHistory(history, entry);
    if (!isHiddenView(view, gamesById)) views[view.game_id] = view;
  }
  return { catalog, gamesById, views, history };
}

export function settingsPatch(state: AppState, settings: SettingsView): Pick<AppState, 'settings' | 'lang'> {
  return { settings, lang: resolveLanguage(settings.language, state.systemLocale) };
}

export function bootstrapPatch(state: AppState, reply: BootstrapReply, kind: IpcKind): Partial<AppState> {
  const systemLocale = typeof reply.system_locale === 'string' ? reply.system_locale : state.systemLocale;
  return {
    ...applySnapshot(state, reply.catalog ?? null, reply.games),
    phase: 'ready',
    fatalReason: null,
    ipcKind: kind,
    edition: reply.edition || 'desktop',
    os: reply.os || 'windows',
    appVersion: reply.app_version ?? '',
    systemLocale,
    lang: resolveLanguage(reply.settings?.language, systemLocale),
    settings: reply.settings ?? null,
    net: reply.net ?? state.net,
    updater: reply.updater ?? null,
    news: reply.news ?? null,
    community: reply.community ?? null,
    presence: reply.presence ?? null,
  };
}
