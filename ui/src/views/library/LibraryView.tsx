// The library screen: installed games grouped by need, with "update all".
import './library.css';
import { useRef } from 'react';
import { installGame } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import { localizedText } from '../../core/i18n';
import { activeTask, taskProgress, titleCase } from '../../core/gameModel';
import { gamesRoute } from '../../core/routes';
import { useStore } from '../../core/store';
import { EmptyState } from '../../elements/EmptyState';
import { PosterImage } from '../../elements/PosterImage';
import { ProgressBar } from '../../elements/ProgressBar';
import { RouteLink } from '../../elements/RouteLink';
import { ListSkeleton } from '../../elements/skeletons';
import { errorText } from '../game/detailModel';
import { GameActionButton } from '../game/GameActionButton';
import { useCatalogGame, useGameView, useI18n, usePhase } from '../game/hooks';
import { LIBRARY_GROUPS, libraryEntries, librarySignature, type LibraryEntry } from './libraryModel';

/** The entries, kept as the same list while their signature stays the same. */
function useLibraryEntries(): LibraryEntry[] {
  const last = useRef<{ signature: string; entries: LibraryEntry[] } | null>(null);
  const signature = useStore(appStore, (s: AppState) => librarySignature(libraryEntries(s.views, s.gamesById)));
  if (!last.current || last.current.signature !== signature) {
    const s = appStore.getState();
    last.current = { signature, entries: libraryEntries(s.views, s.gamesById) };
  }
  return last.current.entries;
}

export function LibraryView() {
  const { t, fmt } = useI18n();
  const phase = usePhase();
  const entries = useLibraryEntries();
  if (phase === 'loading') return <ListSkeleton rows={3} />;
  if (entries.length === 0) {
    return (
      <div className="library">
        <h1 className="sr-only">{t.library.title}</h1>
        <EmptyState
          title={t.library.emptyTitle}
          hint={t.library.emptyHint}
          action={
            <RouteLink className="btn btn--primary" route={gamesRoute()}>
              {t.library.emptyAction}
            </RouteLink>
          }
        />
      </div>
    );
  }
  const updates = entries.filter((e) => e.group === 'updates');
  const total = entries.reduce((sum, e) => sum + e.size, 0);
  return (
    <div className="library">
      <header className="screen__head">
        <h1 className="screen__title">{t.library.title}</h1>
        <p className="screen__meta">{`${t.library.summary(entries.length)}${t.common.separator}${fmt.bytes(total)}`}</p>
        {updates.length > 1 ? (
          <button type="button" className="btn btn--solid" onClick={() => updates.forEach((e) => void installGame(e.gameId))}>
            {`${t.action.updateAll} (${fmt.number(updates.length)})`}
          </button>
        ) : null}
      </header>
      {LIBRARY_GROUPS.map((group) => {
        const items = entries.filter((e) => e.group === group);
        if (items.length === 0) return null;
        return (
          <section key={group} className="library__group" aria-labelledby={`lib-${group}`}>
            <h2 id={`lib-${group}`}>{t.library[group]}</h2>
            <ul className="library__list">
              {items.map((e) => (
                <li key={e.gameId}>
                  <LibraryItem gameId={e.gameId} />
                </li>
              ))}
            </ul>
          </section>
        );
      })}
    </div>
  );
}

export function LibraryItem({ gameId }: { gameId: string }) {
  const { t, fmt, lang } = useI18n();
  const view = useGameView(gameId);
  const game = useCatalogGame(gameId);
  const installed = view.installed;
  if (!installed) return null;
  const title = (game && localizedText(game.title, lang).text) || titleCase(gameId);
  const route = { name: 'game' as const, id: gameId };
  const meta = [
    t.common.version(installed.version),
    t.library.sizeOnDisk(fmt.bytes(installed.size_bytes)),
    installed.last_played_at ? t.library.lastPlayed(fmt.relativeDay(installed.last_played_at)) : t.library.neverPlayed,
  ].join(t.common.separator);
  const note = libraryNote(view.state, game?.release?.version ?? null, view.task?.error?.code, t);
  const task = activeTask(view);
  return (
    <article className="library-item" data-game={gameId}>
      <RouteLink className="library-item__art" route={route} aria-hidden="true" tabIndex={-1}>
        <PosterImage game={game} title={title} sizes="80px" />
      </RouteLink>
      <div className="library-item__text">
        <h3 className="library-item__title">
          <RouteLink route={route}>{title}</RouteLink>
          {!game ? <span className="tag">{t.library.removedShort}</span> : null}
        </h3>
        <p className="library-item__meta">{meta}</p>
        {note ? <p className={`note note--${note.tone}`}>{note.text}</p> : null}
        {task ? <ProgressBar value={taskProgress(task)} label={t.downloads.progressLabel(title)} size="sm" /> : null}
      </div>
      <div className="library-item__action">
        <GameActionButton gameId={gameId} tone="solid" />
      </div>
    </article>
  );
}

type Texts = ReturnType<typeof useI18n>['t'];

export function libraryNote(state: string, releaseVersion: string | null, errorCode: string | null | undefined, t: Texts) {
  switch (state) {
    case 'update_available':
      return releaseVersion ? { tone: 'info', text: t.library.newVersion(releaseVersion) } : null;
    case 'revoked':
      return { tone: 'danger', text: t.stateLine.revoked };
    case 'broken':
      return { tone: 'warning', text: t.stateLine.broken };
    case 'failed':
      return { tone: 'danger', text: errorText(t, errorCode) };
    case 'running':
      return { tone: 'info', text: t.stateLine.running };
    default:
      return null;
  }
}
