// The downloads screen's tasks: the one being worked on and the queue behind it.
import { isActivePhase } from '../../core/gameModel';
import type { GameView, TaskRecord } from '../../core/types';

const WORKING: ReadonlySet<string> = new Set(['downloading', 'verifying', 'installing']);

export function downloadTasks(views: Record<string, GameView>): TaskRecord[] {
  const tasks: TaskRecord[] = [];
  for (const view of Object.values(views)) {
    if (view.task && isActivePhase(view.task.phase)) tasks.push(view.task);
  }
  const order = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  return tasks.sort((a, b) => order(a.created_at, b.created_at) || order(a.game_id, b.game_id));
}

export function splitTasks(tasks: readonly TaskRecord[]): { current: TaskRecord | null; queue: TaskRecord[] } {
  const current = tasks.find((task) => WORKING.has(task.phase)) ?? null;
  return { current, queue: tasks.filter((task) => task !== current) };
}

export const sameTasks = (a: readonly TaskRecord[], b: readonly TaskRecord[]) => a.length === b.length && a.every((task, i) => task === b[i]);

export const CHART_WIDTH = 240;
export const CHART_HEIGHT = 48;

/** The speed curve's points, "x,y" with one decimal, in a 240 by 48 drawing. */
export function chartPoints(samples: readonly number[]): string {
  if (samples.length === 0) return '';
  const max = Math.max(1, ...samples);
  const step = samples.length > 1 ? CHART_WIDTH / (samples.length - 1) : CHART_WIDTH;
  return samples.map((sample, i) => `${(i * step).toFixed(1)},${(44 - (sample / max) * 40).toFixed(1)}`).join(' ');
}
