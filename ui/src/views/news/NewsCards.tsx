// The news pieces: tag, picture, card, row, action button, body and related game.
import './news.css';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { installGame, launchGame, openNewsLink, trackNews } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import { localizedText } from '../../core/i18n';
import { computeGameAction } from '../../core/gameModel';
import { useStore } from '../../core/store';
import type { NewsItem } from '../../core/types';
import { Icon, type IconName } from '../../elements/Icon';
import { pictureSet } from '../../elements/pictures';
import { PosterFallback, PosterImage } from '../../elements/PosterImage';
import { RouteLink } from '../../elements/RouteLink';
import { ScrollingRow } from '../../elements/ScrollingRow';
import { GameActionButton } from '../game/GameActionButton';
import { useCatalogGame, useEdition, useGameView, useI18n, usePending } from '../game/hooks';
import { newsAction, newsCategory, newsGameId, newsImage, newsParagraphs, newsText } from './newsModel';

export const NEWS_ROW_ITEMS = 8;

const newsRoute = (id: string) => ({ name: 'news' as const, id });

export function NewsTag({ item }: { item: NewsItem }) {
  const { t } = useI18n();
  const category = newsCategory(item);
  return (
    <span className={`news-tag news-tag--${category}`}>
      {item.pinned === true ? `${t.news.pinned}${t.common.separator}` : ''}
      {t.news.categories[category]}
    </span>
  );
}

export function NewsArt({ item, sizes, eager }: { item: NewsItem; sizes: string; eager?: boolean }) {
  const { lang } = useI18n();
  const image = newsImage(item);
  const [failed, setFailed] = useState(false);
  const fallbackTitle = newsText(item, 'game_title', lang).text || newsText(item, 'title', lang).text;
  if (!image || failed) return <PosterFallback seed={item.id} title={fallbackTitle} />;
  const set = pictureSet([image.medium, image.large]);
  return (
    <img
      className={image.shape === 'tall' ? 'news-art news-art--tall' : 'news-art'}
      src={image.large.url}
      srcSet={set?.srcSet}
      sizes={set?.srcSet ? sizes : undefined}
      alt=""
      loading={eager ? 'eager' : 'lazy'}
      decoding="async"
      draggable={false}
      style={{ '--fx': String(image.focus.x), '--fy': String(image.focus.y) } as CSSProperties}
      onError={() => setFailed(true)}
    />
  );
}

export function NewsCard({ item, tabIndex, wide }: { item: NewsItem; tabIndex?: number; wide?: boolean }) {
  const { t, fmt, lang } = useI18n();
  const card = useRef<HTMLElement>(null);
  const title = newsText(item, 'title', lang);
  const summary = newsText(item, 'summary', lang);
  const unread = !item.read;
  useEffect(() => {
    const element = card.current;
    if (!element || typeof IntersectionObserver !== 'function') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting && e.intersectionRatio >= 0.5)) {
          trackNews(item.id, 'view');
          observer.disconnect();
        }
      },
      { threshold: 0.5 },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [item.id]);
  const className = ['news-card', wide ? 'news-card--wide' : '', unread ? 'is-unread' : ''].filter(Boolean).join(' ');
  return (
    <article className={className} ref={card} data-news={item.id}>
      <div className="news-card__art" aria-hidden="true">
        <NewsArt item={item} sizes={wide ? '(min-width: 1600px) 60vw, 90vw' : '(min-width: 1600px) 26rem, 22rem'} />
      </div>
      <div className="news-card__text">
        <p className="news-card__meta">
          <NewsTag item={item} />
          <span>{fmt.date(item.published_at)}</span>
          {unread ? <span className="news-card__dot" title={t.news.unread} /> : null}
        </p>
        <h3 className="news-card__title">
          <RouteLink route={newsRoute(item.id)} data-nav-item="" tabIndex={tabIndex} lang={title.lang !== lang ? title.lang : undefined}>
            {title.text}
            {unread ? <span className="sr-only">{`, ${t.news.unread}`}</span> : null}
          </RouteLink>
        </h3>
        {summary.text.trim() ? (
          <p className="news-card__summary" lang={summary.lang !== lang ? summary.lang : undefined}>
            {summary.text}
          </p>
        ) : null}
        {newsAction(item).kind !== 'none' ? <NewsActionButton item={item} size="md" /> : null}
      </div>
    </article>
  );
}

const selectItems = (s: AppState) => s.news?.items ?? null;

export function NewsRow() {
  const { t } = useI18n();
  const items = useStore(appStore, selectItems);
  if (!items || items.length === 0) return null;
  const rowItems = items.slice(0, NEWS_ROW_ITEMS).map((item) => ({
    key: item.id,
    render: (tabIndex: 0 | -1) => <NewsCard item={item} tabIndex={tabIndex} />,
  }));
  return (
    <ScrollingRow
      id="news"
      className="row--news"
      title={t.news.title}
      action={
        <RouteLink className="btn btn--quiet btn--sm" route={{ name: 'news', id: null }}>
          {t.news.seeAll}
        </RouteLink>
      }
      items={rowItems}
    />
  );
}

const KIND_ICONS: Record<string, IconName> = { play: 'play', install: 'download', update: 'arrowUp', repair: 'wrench' };

export function NewsActionButton({ item, size, inDetail }: { item: NewsItem; size: 'md' | 'lg'; inDetail?: boolean }) {
  const { t, lang } = useI18n();
  const action = newsAction(item);
  const cta = () => trackNews(item.id, 'cta');
  const sizeClass = size === 'lg' ? ' btn--lg' : '';
  switch (action.kind) {
    case 'none':
      return null;
    case 'details':
      if (inDetail) return null;
      return (
        <RouteLink className={`btn btn--ghost${sizeClass}`} route={newsRoute(item.id)} onClick={cta}>
          {t.news.readMore}
        </RouteLink>
      );
    case 'link': {
      const label = localizedText(action.label, lang);
      return (
        <button
          type="button"
          className={`btn btn--solid${sizeClass}`}
          title={t.news.externalHint}
          onClick={() => {
            cta();
            void openNewsLink(item.id);
          }}
        >
          <span lang={label.text && label.lang !== lang ? label.lang : undefined}>{label.text.trim() || t.news.readMore}</span>
          <Icon name="external" />
        </button>
      );
    }
    case 'game':
      return <NewsGameButton item={item} gameId={newsGameId(item) ?? ''} size={size} onCta={cta} />;
  }
}

function NewsGameButton({ item, gameId, size, onCta }: { item: NewsItem; gameId: string; size: 'md' | 'lg'; onCta: () => void }) {
  const { t } = useI18n();
  const game = useCatalogGame(gameId);
  const view = useGameView(gameId);
  const edition = useEdition();
  const launching = usePending('launch_game', gameId);
  const installing = usePending('install_game', gameId);
  const sizeClass = size === 'lg' ? ' btn--lg' : '';
  if (!game) {
    return (
      <button type="button" className={`btn btn--solid${sizeClass}`} disabled>
        {t.action.comingSoon}
      </button>
    );
  }
  const action = computeGameAction(view, game);
  if (action.kind === 'progress') return <GameActionButton gameId={gameId} size={size} />;
  if (action.kind === 'coming_soon' || action.kind === 'unavailable' || (edition === 'store' && action.command === 'install_game')) {
    return (
      <RouteLink className={`btn btn--primary${sizeClass}`} route={{ name: 'game', id: gameId }} onClick={onCta}>
        {t.news.discover}
      </RouteLink>
    );
  }
  if (action.kind === 'running') {
    return (
      <button type="button" className={`btn btn--solid${sizeClass}`} disabled>
        {t.action.running}
      </button>
    );
  }
  const busy = action.command === 'launch_game' ? launching : installing;
  const label = action.kind === 'play' ? (launching ? t.action.launching : t.news.playNow) : t.action[action.label];
  return (
    <button
      type="button"
      className={`btn btn--primary${sizeClass}`}
      data-action={action.kind}
      data-news-action={item.id}
      aria-busy={busy || undefined}
      onClick={() => {
        onCta();
        if (busy || !action.command) return;
        if (action.command === 'launch_game') void launchGame(gameId);
        else void installGame(gameId);
      }}
    >
      <Icon name={KIND_ICONS[action.kind] ?? 'refresh'} />
      <span>{label}</span>
    </button>
  );
}

export function NewsBody({ text, lang }: { text: string; lang?: string }) {
  const paragraphs = newsParagraphs(text);
  return (
    <div className="news-body" lang={lang}>
      {paragraphs.map((lines, i) => (
        <p key={i}>
          {lines.map((line, j) => (
            <span key={j}>
              {j > 0 ? <br /> : null}
              {line}
            </span>
          ))}
        </p>
      ))}
    </div>
  );
}

export function RelatedGameLink({ gameId }: { gameId: string }) {
  const { t, lang } = useI18n();
  const game = useCatalogGame(gameId);
  if (!game) return null;
  const title = localizedText(game.title, lang);
  return (
    <RouteLink className="related-game" route={{ name: 'game', id: gameId }}>
      <span className="related-game__poster" aria-hidden="true">
        <PosterImage game={game} title={title.text} sizes="5rem" />
      </span>
      <span className="related-game__text">
        <span className="related-game__label">{t.news.relatedGame(title.text)}</span>
      </span>
      <Icon name="chevronRight" />
    </RouteLink>
  );
}
