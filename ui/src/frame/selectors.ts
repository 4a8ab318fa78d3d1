// Values the frame derives from the store.
import type { AppState } from '../core/appState';
import { placeholderView, taskProgress } from '../core/gameModel';
import { lastOf } from '../core/store';
import type { GameView, TaskRecord } from '../core/types';

export interface DownloadsActivity {
  /** 0..1 in whole hundredths, or null without an active task. */
  fraction: number | null;
  waiting: number;
}

const RUNNING: ReadonlySet<string> = new Set(['downloading', 'verifying', 'installing']);
const WAITING: ReadonlySet<string> = new Set(['queued', 'paused']);

/** The running task's progress and the number of waiting tasks; null when nothing is going on. */
export function downloadsActivity(views: Record<string, GameView>): DownloadsActivity | null {
  let active: TaskRecord | null = null;
  let waiting = 0;
  for (const view of Object.values(views)) {
    const phase = view.task?.phase;
    if (!phase) continue;
    if (RUNNING.has(phase)) active = view.task;
    else if (WAITING.has(phase)) waiting += 1;
  }
  if (!active && waiting === 0) return null;
  return { fraction: active ? Math.floor(taskProgress(active) * 100) / 100 : null, waiting };
}

const lastActivity = lastOf(downloadsActivity);
export const selectDownloadsActivity = (s: AppState) => lastActivity(s.views);

export function sameActivity(a: DownloadsActivity | null, b: DownloadsActivity | null): boolean {
  if (a === null || b === null) return a === b;
  return a.fraction === b.fraction && a.waiting === b.waiting;
}

/** The store's view of a game, its catalogue placeholder, or a blank unavailable view. */
export function gameViewOf(state: AppState, gameId: string): GameView {
  const view = state.views[gameId];
  if (view) return view;
  const game = state.gamesById[gameId];
  if (game) return placeholderView(game);
  return { game_id: gameId, state: 'unavailable', installed: null, task: null };
}

/** Whether the command for the game (empty for a global command) is still running. */
export function isPendingIn(state: AppState, command: string, gameId = ''): boolean {
  return state.pending[`${command}:${gameId}`] === true;
}

export const selectLang = (s: AppState) => s.lang;
