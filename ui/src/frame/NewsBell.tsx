// The news bell: unread count and a popover with the latest items.
import { useId, useRef, useState } from 'react';
import { markNewsRead } from '../core/actions';
import { appStore, currentI18n, type AppState } from '../core/appState';
import { localizedText } from '../core/i18n';
import { navigate } from '../core/routes';
import { useStore } from '../core/store';
import type { LocalizedText, NewsItem } from '../core/types';
import { useDismiss } from '../elements/dismiss';
import { Icon } from '../elements/Icon';
import { selectLang } from './selectors';

export const BELL_ITEMS = 5;

const selectNews = (s: AppState) => s.news;

/** The bell's count text: the number, or "9+" above 9. */
export function unreadBadge(unread: number): string {
  return unread > 9 ? '9+' : String(unread);
}

function categoryText(categories: Record<string, string>, category: unknown): string {
  return (typeof category === 'string' && categories[category]) || categories.announcement || '';
}

function pictureOf(item: NewsItem): string | null {
  const image = item.image as { medium?: { url?: unknown } } | null | undefined;
  const url = image?.medium?.url;
  return typeof url === 'string' && url !== '' ? url : null;
}

export function NewsBell() {
  const news = useStore(appStore, selectNews);
  const lang = useStore(appStore, selectLang);
  const [open, setOpen] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const popoverId = useId();
  useDismiss(open, () => setOpen(false), wrapper, button);
  if (!news) return null;
  const { t, fmt } = currentI18n();
  const newsTexts = t.news;
  const unread = Math.max(0, Number(news.unread) || 0);
  const label = unread > 0 ? t.news.bellUnread(unread) : t.news.bell;
  const items = news.items.slice(0, BELL_ITEMS);
  const go = (id: string | null) => {
    setOpen(false);
    navigate({ name: 'news', id });
  };
  return (
    <div className="news-bell" ref={wrapper}>
      <button
        ref={button}
        type="button"
        className={unread > 0 ? 'icon-btn news-bell__button has-unread' : 'icon-btn news-bell__button'}
        aria-label={label}
        title={label}
        aria-expanded={open}
        aria-controls={open ? popoverId : undefined}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="bell" />
        {unread > 0 ? (
          <span className="news-bell__count" aria-hidden="true">
            {unreadBadge(unread)}
          </span>
        ) : null}
      </button>
      {open ? (
        <div className="popover news-popover" role="dialog" id={popoverId} aria-label={t.news.latest}>
          <div className="news-popover__head">
            <p className="popover__title">{t.news.latest}</p>
            <button type="button" className="btn btn--quiet btn--sm" disabled={unread === 0} onClick={() => void markNewsRead([], true)}>
              {t.news.markAllRead}
            </button>
          </div>
          {items.length === 0 ? (
            <p className="popover__text">{news.available ? t.news.empty : t.news.unavailable}</p>
          ) : (
            <ul className="news-popover__list">
              {items.map((item) => {
                const title = localizedText(item.title as LocalizedText, lang);
                const picture = pictureOf(item);
                return (
                  <li key={item.id}>
                    <button type="button" className={item.read ? 'news-popover__item' : 'news-popover__item is-unread'} onClick={() => go(item.id)}>
                      {picture ? <img className="news-popover__art" src={picture} alt="" loading="lazy" decoding="async" draggable={false} /> : <span className="news-popover__art" />}
                      <span className="news-popover__text">
                        <span className="news-popover__meta">
                          {categoryText(newsTexts.categories, item.category)}
                          {t.common.separator}
                          {fmt.relativeDay(item.published_at)}
                        </span>
                        <span className="news-popover__title" lang={title.lang !== lang ? title.lang : undefined}>
                          {title.text}
                        </span>
                      </span>
                      {item.read ? null : (
                        <>
                          <span className="news-popover__dot" aria-hidden="true" />
                          <span className="sr-only">{t.news.unread}</span>
                        </>
                      )}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
          <button type="button" className="btn btn--ghost btn--sm news-popover__all" onClick={() => go(null)}>
            {t.news.seeAll}
          </button>
        </div>
      ) : null}
    </div>
  );
}
