// The poster card, the grid of cards and the horizontal row of cards.
import './games.css';
import { memo, useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { appStore, currentI18n, type AppState } from '../../core/appState';
import { isNewGame } from '../../core/catalog';
import { localizedText } from '../../core/i18n';
import { activeTask, badgeKind, taskProgress, titleCase } from '../../core/gameModel';
import { currentLocation } from '../../core/routes';
import { useStore } from '../../core/store';
import type { CatalogGame, GameView } from '../../core/types';
import { Badge } from '../../elements/Badge';
import { Icon } from '../../elements/Icon';
import { PosterImage } from '../../elements/PosterImage';
import { useDrawnLater } from '../../elements/drawnLater';
import { RouteLink } from '../../elements/RouteLink';
import { ScrollingRow } from '../../elements/ScrollingRow';
import { gameViewOf } from '../../frame/selectors';
import { useRovingFocus } from '../../nav/roving';
import { playingCount, ratingOf, sameView } from '../game/hooks';
import { drawnOnReturn, rememberDrawn } from './gridMemory';

/** What a card shows from the store, read by one subscription: a grid holds many cards. */
interface CardInputs {
  lang: string;
  game: CatalogGame | null;
  view: GameView;
  newDays: number;
  playing: number;
  rating: number | null;
}

function cardInputs(s: AppState, gameId: string): CardInputs {
  return {
    lang: s.lang,
    game: s.gamesById[gameId] ?? null,
    view: gameViewOf(s, gameId),
    newDays: s.catalog?.new_badge_days ?? 0,
    playing: playingCount(s.presence, gameId) ?? 0,
    rating: ratingOf(s.community, gameId)?.average ?? null,
  };
}

const sameInputs = (a: CardInputs, b: CardInputs) =>
  a.lang === b.lang && a.game === b.game && a.newDays === b.newDays && a.playing === b.playing && a.rating === b.rating && sameView(a.view, b.view);

export interface PosterCardProps {
  gameId: string;
  tabIndex?: number;
  sizes?: string;
}

function PosterCardView({ gameId, tabIndex, sizes }: PosterCardProps) {
  const { game, view, newDays, playing, rating } = useStore(
    appStore,
    useCallback((s: AppState) => cardInputs(s, gameId), [gameId]),
    sameInputs,
  );
  const { t, fmt, lang } = currentI18n();
  const title = localizedText(game?.title, lang);
  const titleText = title.text || titleCase(gameId);
  const byline = (game?.creators.find((c) => c.main) ?? game?.creators[0])?.name ?? '';
  const badge = badgeKind(view, !!game && isNewGame(game, newDays, Date.now()));
  const task = activeTask(view);
  const stateLine = t.stateLine[view.state];
  // The badge's text is part of the name whenever the state line does not already say it.
  const badgeText = badge ? t.badge[badge] : '';
  const spokenBadge = badgeText && !stateLine.toLowerCase().includes(badgeText.toLowerCase()) ? badgeText : '';
  const label = [titleText, stateLine, spokenBadge, playing > 0 ? t.live.playingSpoken(playing) : '']
    .filter((part) => part !== '')
    .join(', ');
  return (
    <RouteLink className="poster" route={{ name: 'game', id: gameId }} data-nav-item="" tabIndex={tabIndex} aria-label={label}>
      <span className="poster__frame">
        <PosterImage game={game} title={titleText} sizes={sizes} />
        {badge || playing > 0 ? (
          // Along the foot of the picture, where the poster art leaves room: its title sits at the top.
          <span className="poster__marks" aria-hidden="true">
            {badge ? (
              <span className="poster__badge">
                <Badge kind={badge} />
              </span>
            ) : null}
            {playing > 0 ? (
              <span className="poster__live" data-count={fmt.number(playing)}>
                <span className="live-dot" />
              </span>
            ) : null}
          </span>
        ) : null}
        {task ? <span className="poster__progress" style={{ '--p': String(taskProgress(task)) } as CSSProperties} /> : null}
        <span className="poster__veil" aria-hidden="true">
          <span className="poster__title" lang={title.lang !== lang && title.text ? title.lang : undefined}>
            {titleText}
          </span>
          {byline ? <span className="poster__byline">{byline}</span> : null}
          <span className="poster__state">{stateLine}</span>
          {rating !== null ? (
            <span className="poster__rating">
              <Icon name="star" />
              {fmt.rating(rating)}
            </span>
          ) : null}
        </span>
      </span>
    </RouteLink>
  );
}

/** Redrawn only when its own inputs change: the selector above reads the card's own slices. */
export const PosterCard = memo(PosterCardView);

const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

/** Cards drawn at first, and added each time the end of the grid comes near the screen. */
export const GRID_PAGE = 60;
/** Cards of new results (a keystroke, a chip, a sort) drawn at once: a first screen's; the rest of the page follows a frame later. */
export const GRID_FIRST = 24;

export function GameGrid({ gameIds, label }: { gameIds: readonly string[]; label: string }) {
  // Back on a grid left further down, as many cards as were drawn, so the restored offset finds them.
  const [limit, setLimit] = useState(() => drawnOnReturn(GRID_PAGE));
  const [shownFor, setShownFor] = useState(gameIds);
  if (shownFor !== gameIds) {
    // New results start again from the first screen: a keystroke draws the cards
    // in view, not the whole page; the next keystroke, if it comes first, skips the rest.
    // The same list given again (the store's answer to another change) keeps what is drawn.
    setShownFor(gameIds);
    if (!sameIds(shownFor, gameIds)) setLimit(GRID_FIRST);
  }
  useEffect(() => rememberDrawn(currentLocation().hash, limit), [limit, gameIds]);
  const shown = gameIds.length > limit ? gameIds.slice(0, limit) : gameIds;
  const roving = useRovingFocus<HTMLUListElement>(shown.length, 'grid');
  const sentinel = useRef<HTMLDivElement>(null);
  const more = gameIds.length > shown.length;
  const firstScreen = more && limit < GRID_PAGE;
  useEffect(() => {
    if (!firstScreen) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setLimit((n) => Math.max(n, GRID_PAGE)), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
    };
  }, [firstScreen, gameIds]);
  useEffect(() => {
    const element = sentinel.current;
    if (!more || firstScreen || !element || typeof IntersectionObserver !== 'function') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setLimit((n) => n + GRID_PAGE);
      },
      { rootMargin: '0px 0px 1200px 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [more, firstScreen, limit]);
  return (
    <>
      <ul className="grid" aria-label={label} data-results="" ref={roving.ref} onFocus={roving.onFocus} onKeyDown={roving.onKeyDown}>
        {shown.map((id, i) => (
          <li key={id} className="grid__item">
            <PosterCard gameId={id} tabIndex={i === roving.activeIndex ? 0 : -1} />
          </li>
        ))}
      </ul>
      {more ? <div className="grid__more" ref={sentinel} aria-hidden="true" /> : null}
    </>
  );
}

export interface GameRowProps {
  id: string;
  title: string;
  titleLang?: string;
  gameIds: readonly string[];
  action?: ReactNode;
}

/** Cards of a row drawn with the first screen: more than a wide window shows; the rest follow a frame later. */
export const ROW_FIRST_CARDS = 10;

export function GameRow({ id, title, titleLang, gameIds, action }: GameRowProps) {
  const drawn = useDrawnLater(gameIds.length, ROW_FIRST_CARDS);
  const items = gameIds.slice(0, drawn).map((gameId) => ({ key: gameId, render: (tabIndex: 0 | -1) => <PosterCard gameId={gameId} tabIndex={tabIndex} /> }));
  return <ScrollingRow id={id} title={title} titleLang={titleLang} action={action} items={items} />;
}
