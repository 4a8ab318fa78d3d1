// Shared set-up of the view tests: a store with a catalogue and views, a scripted core.
import { appStore, type AppState } from '../../src/core/appState';
import type { Catalog, GameView } from '../../src/core/types';
import { install, resetStore, scriptedAdapter, type ScriptedAdapter } from '../helpers';

/** The store in the ready phase with the catalogue, its index and the given views. */
export function readyStore(catalog: Catalog | null, views: GameView[] = [], extra: Partial<AppState> = {}): void {
  resetStore({
    phase: 'ready',
    catalog,
    gamesById: Object.fromEntries((catalog?.games ?? []).map((g) => [g.id, g])),
    views: Object.fromEntries(views.map((v) => [v.game_id, v])),
    ...extra,
  });
}

/** A core that answers game commands with the store's view (or a given reply), recording every call. */
export function gameCore(replies: Record<string, (args: Record<string, unknown>) => unknown> = {}): ScriptedAdapter {
  const echo = (args: Record<string, unknown>) => appStore.getState().views[String(args.game_id)] ?? { game_id: args.game_id, state: 'not_installed', installed: null, task: null };
  const adapter = scriptedAdapter({
    install_game: echo,
    launch_game: echo,
    pause_task: echo,
    resume_task: echo,
    cancel_task: echo,
    verify_game: echo,
    uninstall_game: (args) => ({ game_id: args.game_id, state: 'not_installed', installed: null, task: null }),
    track_view: () => null,
    track_news: () => null,
    refresh_community: () => null,
    refresh_news: () => appStore.getState().news,
    mark_news_read: () => appStore.getState().news,
    ...replies,
  });
  install(adapter);
  return adapter;
}

export const commandsOf = (adapter: ScriptedAdapter, name: string) => adapter.calls.filter((c) => c.command === name).map((c) => c.args);
