// The news screens: the list, and one item.
import { useEffect, type CSSProperties } from 'react';
import { markNewsRead, refreshNews, trackNews } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import type { Route } from '../../core/routes';
import { useStore } from '../../core/store';
import type { NewsItem } from '../../core/types';
import { EmptyState } from '../../elements/EmptyState';
import { Icon } from '../../elements/Icon';
import { RouteLink } from '../../elements/RouteLink';
import { useRovingFocus } from '../../nav/roving';
import { useI18n } from '../game/hooks';
import { NewsActionButton, NewsArt, NewsBody, NewsCard, NewsTag, RelatedGameLink } from './NewsCards';
import { newsGameId, newsImage, newsText } from './newsModel';

const selectNews = (s: AppState) => s.news;
const LIST = { name: 'news' as const, id: null };

export function NewsScreen({ route }: { route: Route }) {
  const id = route.name === 'news' ? route.id : null;
  const news = useStore(appStore, selectNews);
  const { t } = useI18n();
  if (id === null) return <NewsListView />;
  const item = news?.items.find((i) => i.id === id);
  if (!item) {
    return (
      <EmptyState
        level={1}
        icon="bell"
        title={t.news.notFound}
        action={
          <RouteLink className="btn btn--ghost" route={LIST}>
            {t.news.back}
          </RouteLink>
        }
      />
    );
  }
  return <NewsDetailView item={item} />;
}

export function NewsListView() {
  const { t } = useI18n();
  const news = useStore(appStore, selectNews);
  useEffect(() => {
    void refreshNews();
  }, []);
  const items = news?.items ?? [];
  const [first, ...others] = items;
  const unread = items.filter((i) => !i.read).length;
  const roving = useRovingFocus<HTMLUListElement>(others.length, 'grid');
  if (!first) {
    return (
      <div className="news-list">
        <h1 className="sr-only">{t.news.screenTitle}</h1>
        <EmptyState
          icon="bell"
          title={t.news.empty}
          hint={!news || !news.available ? t.news.unavailable : t.news.emptyHint}
          action={
            <button type="button" className="btn btn--ghost" onClick={() => void refreshNews()}>
              {t.news.refresh}
            </button>
          }
        />
      </div>
    );
  }
  return (
    <div className="news-list">
      <header className="screen__head">
        <h1 className="screen__title">{t.news.screenTitle}</h1>
        <p className="screen__meta">{unread > 0 ? t.news.unreadCount(unread) : t.news.allRead}</p>
        <button type="button" className="btn btn--solid" disabled={unread === 0} onClick={() => void markNewsRead([], true)}>
          <Icon name="check" />
          <span>{t.news.markAllRead}</span>
        </button>
      </header>
      <NewsCard item={first} wide />
      {others.length > 0 ? (
        <ul className="news-grid" aria-label={t.news.title} ref={roving.ref} onFocus={roving.onFocus} onKeyDown={roving.onKeyDown}>
          {others.map((item) => (
            <li key={item.id}>
              <NewsCard item={item} tabIndex={0} />
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

export function NewsDetailView({ item }: { item: NewsItem }) {
  const { t, fmt, lang } = useI18n();
  useEffect(() => {
    trackNews(item.id, 'open');
    void markNewsRead([item.id]);
  }, [item.id]);
  const title = newsText(item, 'title', lang);
  const summary = newsText(item, 'summary', lang);
  const body = newsText(item, 'body', lang);
  const gameId = newsGameId(item);
  const image = newsImage(item);
  const langOf = (textLang: string) => (textLang !== lang ? textLang : undefined);
  return (
    <article className="news-detail" aria-labelledby="news-title">
      <div className="news-detail__art" aria-hidden="true" style={image ? ({ '--fx': String(image.focus.x), '--fy': String(image.focus.y) } as CSSProperties) : undefined}>
        <NewsArt item={item} sizes="100vw" eager />
        <span className="news-detail__veil" />
      </div>
      <RouteLink className="btn btn--quiet back-button" route={LIST}>
        <Icon name="arrowLeft" />
        <span>{t.news.back}</span>
      </RouteLink>
      <p className="news-card__meta">
        <NewsTag item={item} />
        <span>{fmt.date(item.published_at)}</span>
      </p>
      <h1 className="news-detail__title" id="news-title" lang={langOf(title.lang)}>
        {title.text}
      </h1>
      {summary.text.trim() ? (
        <p className="news-detail__lead" lang={langOf(summary.lang)}>
          {summary.text}
        </p>
      ) : null}
      <div className="news-detail__action">
        <NewsActionButton item={item} size="lg" inDetail />
      </div>
      {body.text.trim() ? <NewsBody text={body.text} lang={langOf(body.lang)} /> : null}
      {gameId ? <RelatedGameLink gameId={gameId} /> : null}
    </article>
  );
}
