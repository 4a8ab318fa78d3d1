// The main action of a game, and the pause, resume and cancel controls of its task.
import type { CSSProperties } from 'react';
import { cancelTask, installGame, launchGame, pauseTask, resumeTask } from '../../core/actions';
import { computeGameAction, type ActionKind, type GameAction } from '../../core/gameModel';
import { navigate } from '../../core/routes';
import type { TaskRecord } from '../../core/types';
import { Icon, type IconName } from '../../elements/Icon';
import { useCatalogGame, useEdition, useGameView, useI18n, usePending } from './hooks';

/** In the store edition nothing is installed from the page. */
export function editionAction(action: GameAction, edition: string): GameAction {
  if (edition !== 'store') return action;
  const next = action.command === 'install_game' ? { ...action, command: null, disabled: true } : action;
  return next.kind === 'coming_soon' ? { ...next, label: 'notInStoreEdition' } : next;
}

export const ACTION_ICONS: Partial<Record<ActionKind, IconName>> = {
  install: 'download',
  play: 'play',
  update: 'arrowUp',
  repair: 'wrench',
  retry: 'refresh',
};

const CONTROL_PHASES: ReadonlySet<string> = new Set(['queued', 'downloading', 'paused', 'verifying', 'installing']);

export interface TaskControlsProps {
  gameId: string;
  task: TaskRecord | null;
  labelled?: boolean;
}

export function TaskControls({ gameId, task, labelled = false }: TaskControlsProps) {
  const { t } = useI18n();
  const pausing = usePending('pause_task', gameId);
  const resuming = usePending('resume_task', gameId);
  const cancelling = usePending('cancel_task', gameId);
  if (!task || !CONTROL_PHASES.has(task.phase)) return null;
  const controls: { id: string; icon: IconName; text: string; disabled: boolean; run: () => void; danger?: boolean }[] = [];
  if (task.phase === 'downloading' || task.phase === 'queued') {
    controls.push({ id: 'pause', icon: 'pause', text: t.action.pause, disabled: pausing, run: () => void pauseTask(gameId) });
  }
  if (task.phase === 'paused') {
    controls.push({ id: 'resume', icon: 'play', text: t.action.resume, disabled: resuming, run: () => void resumeTask(gameId) });
  }
  controls.push({
    id: 'cancel',
    icon: 'close',
    text: t.action.cancelDownload,
    disabled: cancelling || task.phase === 'installing',
    run: () => void cancelTask(gameId),
    danger: true,
  });
  return (
    <div className={labelled ? 'task-controls task-controls--labelled' : 'task-controls'}>
      {controls.map((c) =>
        labelled ? (
          <button
            key={c.id}
            type="button"
            data-control={c.id}
            className={c.danger ? 'btn btn--ghost btn--sm btn--danger' : 'btn btn--ghost btn--sm'}
            disabled={c.disabled}
            onClick={c.run}
          >
            <Icon name={c.icon} />
            <span>{c.text}</span>
          </button>
        ) : (
          <button
            key={c.id}
            type="button"
            data-control={c.id}
            className="icon-btn"
            aria-label={c.text}
            title={c.text}
            disabled={c.disabled}
            onClick={c.run}
          >
            <Icon name={c.icon} />
          </button>
        ),
      )}
    </div>
  );
}

export interface GameActionButtonProps {
  gameId: string;
  size?: 'md' | 'lg';
  tone?: 'primary' | 'solid';
  controls?: boolean;
}

export function GameActionButton({ gameId, size = 'md', tone = 'primary', controls = false }: GameActionButtonProps) {
  const { t, fmt } = useI18n();
  const view = useGameView(gameId);
  const game = useCatalogGame(gameId);
  const edition = useEdition();
  const launching = usePending('launch_game', gameId);
  const installing = usePending('install_game', gameId);
  const action = editionAction(computeGameAction(view, game), edition);
  const sizeClass = size === 'lg' ? ' btn--lg' : '';

  if (action.kind === 'progress') {
    const store = edition === 'store';
    const known = action.progress !== null;
    const percent = action.showPercent && known ? `${t.common.separator}${fmt.percent(action.progress ?? 0)}` : '';
    return (
      <div className="game-action">
        <button
          type="button"
          className={`btn btn--solid btn--progress${known ? '' : ' btn--indeterminate'}${sizeClass}`}
          data-state={view.state}
          style={{ '--p': String(action.progress ?? 0) } as CSSProperties}
          title={store ? undefined : t.action.viewDownloads}
          onClick={store ? undefined : () => navigate({ name: 'downloads' })}
        >
          <span>
            {t.action[action.label]}
            {percent}
          </span>
        </button>
        {controls && view.task ? <TaskControls gameId={gameId} task={view.task} /> : null}
      </div>
    );
  }

  const busy = action.command === 'launch_game' ? launching : action.command === 'install_game' ? installing : false;
  const label = busy && action.command === 'launch_game' ? t.action.launching : t.action[action.label];
  const icon = ACTION_ICONS[action.kind];
  const run = () => {
    if (busy || !action.command) return;
    if (action.command === 'launch_game') void launchGame(gameId);
    else void installGame(gameId);
  };
  const playRun = () => {
    if (!launching) void launchGame(gameId);
  };
  return (
    <div className="game-action">
      <button
        type="button"
        className={`btn btn--${tone}${sizeClass}`}
        data-action={action.kind}
        disabled={action.disabled}
        aria-busy={busy || undefined}
        onClick={run}
      >
        {icon ? <Icon name={icon} /> : null}
        <span>{label}</span>
      </button>
      {action.secondaryPlay ? (
        <button type="button" className={`btn btn--ghost${sizeClass}`} data-action="play" aria-busy={launching || undefined} onClick={playRun}>
          <Icon name="play" />
          <span>{launching ? t.action.launching : t.action.play}</span>
        </button>
      ) : null}
    </div>
  );
}
