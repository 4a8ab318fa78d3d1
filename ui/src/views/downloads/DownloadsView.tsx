// The downloads screen: the running task with its figures and speed curve, the queue and the history.
import './downloads.css';
import { useCallback, useId } from 'react';
import { clearHistory, installGame } from '../../core/actions';
import { appStore, type AppState, type HistoryEntry } from '../../core/appState';
import { historyKey } from '../../core/history';
import { localizedText } from '../../core/i18n';
import { taskProgress, titleCase } from '../../core/gameModel';
import { gamesRoute } from '../../core/routes';
import { lastOf, useStore } from '../../core/store';
import type { TaskRecord } from '../../core/types';
import { EmptyState } from '../../elements/EmptyState';
import { Icon, type IconName } from '../../elements/Icon';
import { pictureSet } from '../../elements/pictures';
import { PosterImage } from '../../elements/PosterImage';
import { ProgressBar } from '../../elements/ProgressBar';
import { RouteLink } from '../../elements/RouteLink';
import { ListSkeleton } from '../../elements/skeletons';
import { errorText } from '../game/detailModel';
import { TaskControls } from '../game/GameActionButton';
import { useCatalogGame, useGameView, useI18n, usePending, usePhase } from '../game/hooks';
import { CHART_HEIGHT, CHART_WIDTH, chartPoints, downloadTasks, sameTasks, splitTasks } from './downloadsModel';

const lastTasks = lastOf(downloadTasks);
const selectTasks = (s: AppState) => lastTasks(s.views);
const selectHistory = (s: AppState) => s.history;

function useTitle(gameId: string): string {
  const { lang } = useI18n();
  const game = useCatalogGame(gameId);
  return (game && localizedText(game.title, lang).text) || titleCase(gameId);
}

export function DownloadsView() {
  const { t } = useI18n();
  const phase = usePhase();
  const tasks = useStore(appStore, selectTasks, sameTasks);
  const history = useStore(appStore, selectHistory);
  if (phase === 'loading') return <ListSkeleton rows={2} />;
  const { current, queue } = splitTasks(tasks);
  if (!current && queue.length === 0 && history.length === 0) {
    return (
      <div className="downloads">
        <h1 className="sr-only">{t.downloads.title}</h1>
        <EmptyState
          icon="download"
          title={t.downloads.emptyTitle}
          hint={t.downloads.emptyHint}
          action={
            <RouteLink className="btn btn--primary" route={gamesRoute()}>
              {t.downloads.emptyAction}
            </RouteLink>
          }
        />
      </div>
    );
  }
  return (
    <div className="downloads">
      <h1 className="screen__title">{t.downloads.title}</h1>
      <section className="downloads__section" aria-labelledby="dl-current">
        <h2 id="dl-current">{t.downloads.active}</h2>
        {current ? <ActiveTaskCard task={current} /> : <p className="downloads__none">{t.downloads.emptyTitle}</p>}
      </section>
      {queue.length > 0 ? (
        <section className="downloads__section" aria-labelledby="dl-queue">
          <h2 id="dl-queue">{t.downloads.queue}</h2>
          <ol className="downloads__list">
            {queue.map((task, i) => (
              <li key={task.game_id}>
                <QueueItem task={task} position={i + 1} />
              </li>
            ))}
          </ol>
        </section>
      ) : null}
      {history.length > 0 ? (
        <section className="downloads__section" aria-labelledby="dl-history">
          <div className="downloads__section-head">
            <h2 id="dl-history">{t.downloads.history}</h2>
            <button type="button" className="btn btn--quiet btn--sm" onClick={clearHistory}>
              {t.downloads.clearHistory}
            </button>
          </div>
          <ul className="downloads__list">
            {history.map((entry) => (
              <li key={entry.key}>
                <HistoryItem entry={entry} />
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </div>
  );
}

export function ActiveTaskCard({ task }: { task: TaskRecord }) {
  const { t, fmt } = useI18n();
  const game = useCatalogGame(task.game_id);
  const title = useTitle(task.game_id);
  const key = historyKey(task);
  const samples = useStore(
    appStore,
    useCallback((s: AppState) => (s.speed && s.speed.key === key ? s.speed.samples : null), [key]),
  );
  const route = { name: 'game' as const, id: task.game_id };
  const progress = taskProgress(task);
  const indeterminate = task.phase === 'verifying' || task.phase === 'installing';
  const banner = game?.banner ?? null;
  const bannerSet = banner ? pictureSet([banner.medium, banner.large]) : null;
  return (
    <article className={bannerSet ? 'dl-card' : 'dl-card dl-card--poster'} aria-labelledby="dl-active-title">
      <RouteLink className="dl-card__art" route={route} aria-hidden="true" tabIndex={-1}>
        {banner && bannerSet ? (
          <img className="dl-card__banner" src={bannerSet.src} srcSet={bannerSet.srcSet} sizes={bannerSet.srcSet ? '320px' : undefined} alt="" draggable={false} />
        ) : (
          <PosterImage game={game} title={title} sizes="160px" />
        )}
      </RouteLink>
      <div className="dl-card__body">
        <h3 className="dl-card__title" id="dl-active-title">
          <RouteLink route={route}>{title}</RouteLink>
        </h3>
        <p className="dl-card__kind">{`${t.downloads.kind[task.kind]}${t.common.separator}${t.common.version(task.version)}`}</p>
        <p className="dl-card__phase">
          <span>{t.downloads.phase[task.phase as keyof typeof t.downloads.phase]}</span>
          <span className="tabular">{fmt.percent(progress)}</span>
        </p>
        <ProgressBar value={indeterminate ? null : progress} label={t.downloads.progressLabel(title)} size="lg" />
        <dl className="dl-card__figures">
          {task.phase === 'downloading' ? (
            <div>
              <dt>{t.downloads.speed}</dt>
              <dd className="tabular">{fmt.speed(task.speed_bps ?? 0)}</dd>
            </div>
          ) : null}
          <div>
            <dt>{t.downloads.downloaded}</dt>
            <dd className="tabular">{t.downloads.progressOf(fmt.bytes(task.bytes_done, true), fmt.bytes(task.bytes_total))}</dd>
          </div>
        </dl>
        {task.phase === 'downloading' ? (
          <p className="dl-card__eta tabular">
            {task.eta_seconds === null || task.eta_seconds === undefined ? t.downloads.etaUnknown : t.downloads.remaining(fmt.duration(task.eta_seconds))}
          </p>
        ) : null}
        <div className="dl-card__foot">
          {task.phase === 'downloading' && samples && samples.length > 1 ? <SpeedChart samples={samples} label={t.downloads.speedChart} /> : null}
          <TaskControls gameId={task.game_id} task={task} labelled />
        </div>
      </div>
    </article>
  );
}

export function SpeedChart({ samples, label }: { samples: readonly number[]; label: string }) {
  const gradient = useId().replace(/:/g, '');
  return (
    <svg
      className="speed-chart"
      role="img"
      aria-label={label}
      viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
      preserveAspectRatio="none"
    >
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="1" y2="0">
          <stop offset="0" stopColor="#8a5cff" />
          <stop offset="0.5" stopColor="#2f7bff" />
          <stop offset="1" stopColor="#25d9f5" />
        </linearGradient>
      </defs>
      <polyline points={chartPoints(samples)} fill="none" stroke={`url(#${gradient})`} strokeWidth="2" vectorEffect="non-scaling-stroke" />
    </svg>
  );
}

export function QueueItem({ task, position }: { task: TaskRecord; position: number }) {
  const { t, fmt } = useI18n();
  const game = useCatalogGame(task.game_id);
  const title = useTitle(task.game_id);
  const route = { name: 'game' as const, id: task.game_id };
  const paused = task.phase === 'paused';
  return (
    <article className="dl-item dl-item--queued" data-game={task.game_id}>
      <span className="dl-item__art" aria-hidden="true">
        <PosterImage game={game} title={title} sizes="56px" />
      </span>
      <div className="dl-item__text">
        <h3 className="dl-item__title">
          <RouteLink route={route}>{title}</RouteLink>
        </h3>
        <p className="dl-item__meta">{`${t.downloads.kind[task.kind]}${t.common.separator}${task.version}`}</p>
        <p className="dl-item__status">
          {paused
            ? `${t.downloads.phase.paused}${t.common.separator}${t.downloads.progressOf(fmt.bytes(task.bytes_done), fmt.bytes(task.bytes_total))}`
            : `${t.downloads.position(position)}${t.common.separator}${fmt.bytes(task.bytes_total)}`}
        </p>
        {paused ? <ProgressBar value={taskProgress(task)} label={t.downloads.progressLabel(title)} size="sm" /> : null}
      </div>
      <TaskControls gameId={task.game_id} task={task} labelled />
    </article>
  );
}

const MARKS: Record<HistoryEntry['phase'], IconName> = { completed: 'check', failed: 'alert', cancelled: 'close' };

export function HistoryItem({ entry }: { entry: HistoryEntry }) {
  const { t, fmt } = useI18n();
  const title = useTitle(entry.game_id);
  const view = useGameView(entry.game_id);
  const game = useCatalogGame(entry.game_id);
  const retrying = usePending('install_game', entry.game_id);
  const time = fmt.time(entry.at);
  const at = { completed: t.downloads.completedAt, failed: t.downloads.failedAt, cancelled: t.downloads.cancelledAt }[entry.phase];
  const when = time ? at(time) : t.downloads.phase[entry.phase];
  const canRetry = entry.phase === 'failed' && view.state === 'failed' && !!game?.release;
  return (
    <article className={`dl-item dl-item--${entry.phase}`} data-game={entry.game_id}>
      <span className="dl-item__mark">
        <Icon name={MARKS[entry.phase]} />
      </span>
      <div className="dl-item__text">
        <h3 className="dl-item__title">
          <RouteLink route={{ name: 'game', id: entry.game_id }}>{title}</RouteLink>
        </h3>
        <p className="dl-item__meta">{[t.downloads.kind[entry.kind], entry.version, when].join(t.common.separator)}</p>
        {entry.phase === 'failed' ? <p className="note note--danger">{errorText(t, entry.error?.code)}</p> : null}
      </div>
      {canRetry ? (
        <button type="button" className="btn btn--solid btn--sm" disabled={retrying} onClick={() => void installGame(entry.game_id)}>
          <Icon name="refresh" />
          <span>{t.common.retry}</span>
        </button>
      ) : null}
    </article>
  );
}
