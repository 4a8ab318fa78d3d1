// Store readers shared by the game views and the screens that show games.
import { useCallback } from 'react';
import { appStore, currentI18n, type AppState } from '../../core/appState';
import type { I18n } from '../../core/i18n';
import { shallowEqual, useStore } from '../../core/store';
import type { CatalogGame, GameView } from '../../core/types';
import { gameViewOf, isPendingIn } from '../../frame/selectors';

const selectLang = (s: AppState) => s.lang;
const selectEdition = (s: AppState) => s.edition;
const selectPhase = (s: AppState) => s.phase;

/** The texts and formats of the current language; the caller redraws when it changes. */
export function useI18n(): I18n {
  useStore(appStore, selectLang);
  return currentI18n();
}

export const useEdition = () => useStore(appStore, selectEdition);
export const usePhase = () => useStore(appStore, selectPhase);

/** The same view for drawing: equal fields, or the same game, state, install and task. */
export const sameView = (a: GameView, b: GameView) =>
  shallowEqual(a, b) || (a.game_id === b.game_id && a.state === b.state && a.installed === b.installed && a.task === b.task);

/** The game's view: the store's, its catalogue placeholder, or a blank unavailable view. */
export function useGameView(gameId: string): GameView {
  const select = useCallback((s: AppState) => gameViewOf(s, gameId), [gameId]);
  return useStore(appStore, select, sameView);
}

export function useCatalogGame(gameId: string): CatalogGame | null {
  const select = useCallback((s: AppState) => s.gamesById[gameId] ?? null, [gameId]);
  return useStore(appStore, select);
}

/** Whether the command for the game (empty for a global command) is still running. */
export function usePending(command: string, gameId = ''): boolean {
  const select = useCallback((s: AppState) => isPendingIn(s, command, gameId), [command, gameId]);
  return useStore(appStore, select);
}

/** Players counted in this game: a number, or null while presence is not available. */
export function playingCount(presence: AppState['presence'], gameId: string): number | null {
  if (!presence || presence.available !== true) return null;
  const counters = presence.counters as { games?: Record<string, unknown> } | null | undefined;
  const n = counters?.games?.[gameId];
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0;
}

export function usePlayingCount(gameId: string): number | null {
  const select = useCallback((s: AppState) => playingCount(s.presence, gameId), [gameId]);
  return useStore(appStore, select);
}

/** Whether the players' lounge can be opened. */
export const loungeAvailable = (presence: AppState['presence']): boolean =>
  !!presence && presence.available === true && presence.chat === true;

const selectLounge = (s: AppState) => loungeAvailable(s.presence);
export const useLoungeAvailable = () => useStore(appStore, selectLounge);

/** The game's rating summary in the community view, when it has at least one rating. */
export function ratingOf(community: AppState['community'], gameId: string): { average: number; count: number } | null {
  if (!community || community.available !== true) return null;
  const games = community.games as Record<string, { average?: unknown; count?: unknown }> | undefined;
  const entry = games?.[gameId];
  if (!entry || typeof entry.average !== 'number' || typeof entry.count !== 'number' || entry.count <= 0) return null;
  return { average: entry.average, count: entry.count };
}

/** The rankings of the community view, when it is available and ratings are switched on. */
export function rankingsOf(community: AppState['community']): Record<string, string[]> | null {
  if (!community || community.available !== true) return null;
  const enabled = community.enabled as { ratings?: unknown } | null | undefined;
  if (!enabled || enabled.ratings !== true) return null;
  const rankings = community.rankings;
  return rankings && typeof rankings === 'object' ? rankings : null;
}
