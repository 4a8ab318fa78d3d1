// Finished tasks as download-history entries, and the speed samples of the running task.
import type { HistoryEntry } from './appState';
import { isActivePhase, isFinishedPhase } from './gameModel';
import type { GameView, TaskRecord } from './types';

export const HISTORY_LIMIT = 50;
export const SPEED_SAMPLES = 60;

/** One task's identity: game, kind, release and creation time. */
export function historyKey(task: Pick<TaskRecord, 'game_id' | 'kind' | 'release_id' | 'created_at'>): string {
  return `${task.game_id}:${task.kind}:${task.release_id}:${task.created_at}`;
}

function entryOf(task: TaskRecord, phase: HistoryEntry['phase'], error: HistoryEntry['error'], at: string): HistoryEntry {
  return {
    key: historyKey(task),
    game_id: task.game_id,
    kind: task.kind,
    version: task.version,
    phase,
    error,
    bytes_total: task.bytes_total,
    at: at || new Date().toISOString(),
  };
}

/**
 * The history entry that a view change makes, if any. A task counts only when
 * the previous view held it in an active phase, so that a finished record the
 * core repeats (after a reload, or after the history was cleared) adds nothing.
 */
export function historyEntryFor(previous: GameView | null | undefined, view: GameView | null | undefined): HistoryEntry | null {
  const before = previous?.task && isActivePhase(previous.task.phase) ? previous.task : null;
  if (!before) return null;
  const task = view?.task ?? null;
  if (task && isFinishedPhase(task.phase)) {
    if (historyKey(task) !== historyKey(before)) return null;
    return entryOf(task, task.phase, task.phase === 'failed' ? task.error : null, task.updated_at);
  }
  if (task) return null;
  const now = new Date().toISOString();
  if (view?.state === 'failed') return entryOf(before, 'failed', { code: 'unknown', message: '' }, now);
  if (view?.installed && view.installed.release_id === before.release_id) return entryOf(before, 'completed', null, now);
  return entryOf(before, 'cancelled', null, now);
}

export function upsertHistory(history: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  const at = history.findIndex((e) => e.key === entry.key);
  if (at >= 0) {
    const next = [...history];
    next[at] = entry;
    return next;
  }
  return [entry, ...history].slice(0, HISTORY_LIMIT);
}

export function speedSamples(
  speed: { key: string; samples: number[] } | null,
  view: GameView | null | undefined,
): { key: string; samples: number[] } | null {
  const task = view?.task;
  if (!task || task.phase !== 'downloading') return speed;
  const key = historyKey(task);
  const previous = speed && speed.key === key ? speed.samples : [];
  return { key, samples: [...previous, task.speed_bps ?? 0].slice(-SPEED_SAMPLES) };
}
