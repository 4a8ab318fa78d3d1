// What a game's button and badge show, from its view.
import type { Locale } from './locales/fr';
import {
  ACTIVE_PHASES,
  FINISHED_PHASES,
  type ActivePhase,
  type CatalogGame,
  type FinishedPhase,
  type GameState,
  type GameView,
  type TaskRecord,
} from './types';

const ACTIVE: ReadonlySet<string> = new Set(ACTIVE_PHASES);
const FINISHED: ReadonlySet<string> = new Set(FINISHED_PHASES);

export const isActivePhase = (phase: unknown): phase is ActivePhase => typeof phase === 'string' && ACTIVE.has(phase);
export const isQueuePhase = isActivePhase;
export const isFinishedPhase = (phase: unknown): phase is FinishedPhase => typeof phase === 'string' && FINISHED.has(phase);

export function activeTask(view: GameView | null | undefined): TaskRecord | null {
  const task = view?.task;
  return task && isActivePhase(task.phase) ? task : null;
}

export function taskProgress(task: TaskRecord | null | undefined): number {
  if (!task || !(task.bytes_total > 0)) return 0;
  return Math.min(1, Math.max(0, task.bytes_done / task.bytes_total));
}

export function placeholderView(game: CatalogGame): GameView {
  return { game_id: game.id, state: game.release ? 'not_installed' : 'unavailable', installed: null, task: null };
}

/** A revoked install whose catalogue offers a newer revision can be updated. */
export function revokedUpdateOffered(view: GameView, game: CatalogGame | null | undefined): boolean {
  const release = game?.release;
  const installed = view.installed;
  return !!release && !!installed && !!installed.version && release.revision > installed.revision;
}

export type ActionKind =
  | 'coming_soon'
  | 'install'
  | 'progress'
  | 'play'
  | 'running'
  | 'update'
  | 'repair'
  | 'retry'
  | 'unavailable';

export interface GameAction {
  kind: ActionKind;
  label: keyof Locale['action'];
  command: 'install_game' | 'launch_game' | null;
  disabled: boolean;
  progress: number | null;
  showPercent: boolean;
  secondaryPlay: boolean;
}

function action(kind: ActionKind, label: keyof Locale['action'], extra: Partial<GameAction> = {}): GameAction {
  return { kind, label, command: null, disabled: false, progress: null, showPercent: false, secondaryPlay: false, ...extra };
}

export function computeGameAction(view: GameView, game: CatalogGame | null | undefined): GameAction {
  const progress = taskProgress(view.task);
  const progressIfTask = view.task ? progress : null;
  switch (view.state) {
    case 'unavailable':
      return action('coming_soon', 'comingSoon', { disabled: true });
    case 'not_installed':
      return action('install', 'install', { command: 'install_game' });
    case 'queued':
      return action('progress', 'queued', { progress });
    case 'downloading':
      return action('progress', 'downloading', { progress, showPercent: true });
    case 'paused':
      return action('progress', 'paused', { progress, showPercent: true });
    case 'verifying':
      return action('progress', 'verifying', { progress: progressIfTask });
    case 'installing':
      return action('progress', 'installing', { progress: progressIfTask });
    case 'installed':
      return action('play', 'play', { command: 'launch_game' });
    case 'running':
      return action('running', 'running', { disabled: true });
    case 'update_available':
      return action('update', 'update', { command: 'install_game', secondaryPlay: true });
    case 'broken':
      return action('repair', 'repair', { command: 'install_game' });
    case 'failed':
      return action('retry', 'retry', {
        command: 'install_game',
        secondaryPlay: !!view.installed && view.task?.kind === 'update',
      });
    case 'revoked':
      return revokedUpdateOffered(view, game)
        ? action('update', 'update', { command: 'install_game' })
        : action('unavailable', 'unavailable', { disabled: true });
  }
}

export type BadgeKind = 'soon' | 'new' | 'installed' | 'update' | Exclude<GameState, 'unavailable' | 'not_installed' | 'installed' | 'update_available'>;

export function badgeKind(view: GameView, isNew: boolean): BadgeKind | null {
  switch (view.state) {
    case 'unavailable':
      return 'soon';
    case 'not_installed':
      return isNew ? 'new' : null;
    case 'installed':
      return 'installed';
    case 'update_available':
      return 'update';
    default:
      return view.state;
  }
}

/** "mon-super-jeu" → "Mon Super Jeu": the title of a game missing from the catalogue. */
export function titleCase(id: string): string {
  return id
    .split('-')
    .filter((part) => part !== '')
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(' ');
}
