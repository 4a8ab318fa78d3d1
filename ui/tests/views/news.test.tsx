// The news views: paragraphs, categories, the action button, the item screen and read marks.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '../../src/core/appState';
import { fr } from '../../src/core/locales/fr';
import type { NewsItem, NewsView } from '../../src/core/types';
import { NewsActionButton, NewsBody } from '../../src/views/news/NewsCards';
import { newsCategory, newsParagraphs } from '../../src/views/news/newsModel';
import { NewsScreen } from '../../src/views/news/NewsScreen';
import { catalog, flush, game, installed, resetStore, task, view } from '../helpers';
import { commandsOf, gameCore, readyStore } from './setup';

afterEach(() => {
  cleanup();
  resetStore();
});

let counter = 0;
function item(extra: Partial<NewsItem> = {}): NewsItem {
  counter += 1;
  return {
    id: `01HZ0000000000000000000${String(counter).padStart(3, '0')}`.slice(-26),
    category: 'update',
    pinned: false,
    published_at: '2026-02-01T10:00:00Z',
    title: { fr: 'Titre', en: 'Title' },
    summary: { fr: 'Résumé', en: null },
    body: { fr: 'Corps', en: null },
    game_title: { fr: '', en: null },
    game_id: null,
    image: null,
    action: { kind: 'none', label: { fr: '', en: null } },
    read: false,
    ...extra,
  };
}

const newsOf = (items: NewsItem[]): NewsView => ({ available: true, items, unread: items.filter((i) => !i.read).length });

describe('news texts', () => {
  it('splits a body at a blank line even with blanks on it, keeping single line breaks', () => {
    expect(newsParagraphs('Un\n   \nDeux\nsuite\r\n\r\n\r\n')).toEqual([['Un'], ['Deux', 'suite']]);
    const { container } = render(<NewsBody text={'A\nB\n\t\nC'} />);
    expect([...container.querySelectorAll('p')].map((p) => p.innerHTML)).toEqual(['<span>A</span><span><br>B</span>', '<span>C</span>']);
  });

  it('shows an unknown category as an announcement', () => {
    expect(newsCategory(item({ category: 'mystere' }))).toBe('announcement');
    expect(newsCategory(item({ category: 'fix' }))).toBe('fix');
  });
});

describe('the action of a news item about a game', () => {
  const about = (gameId: string) => item({ game_id: gameId, action: { kind: 'game', label: { fr: 'Voir', en: null } } });
  it.each([
    ['an installed game', [view('g', 'installed', { installed: installed('g') })], 'g', fr.news.playNow, false],
    ['a game not installed', [], 'g', fr.action.install, false],
    ['a game the catalogue does not list', [], 'inconnu', fr.action.comingSoon, true],
  ])('%s', (_, views, gameId, text, disabled) => {
    readyStore(catalog([game('g')]), views);
    const { container } = render(<NewsActionButton item={about(gameId)} size="md" />);
    const button = container.querySelector('button')!;
    expect(button.textContent).toBe(text);
    expect(button.disabled).toBe(disabled);
  });

  it('shows the progress button for a game in download', () => {
    readyStore(catalog([game('g')]), [view('g', 'downloading', { task: task('g') })]);
    const { container } = render(<NewsActionButton item={about('g')} size="md" />);
    expect(container.querySelector('.btn--progress')).not.toBeNull();
  });

  it('reports the call to action and launches the game', async () => {
    const core = gameCore();
    readyStore(catalog([game('g')]), [view('g', 'installed', { installed: installed('g') })]);
    const news = about('g');
    render(<NewsActionButton item={news} size="md" />);
    act(() => screen.getByRole('button').click());
    await act(flush);
    expect(commandsOf(core, 'track_news')).toEqual([{ news_id: news.id, action: 'cta' }]);
    expect(commandsOf(core, 'launch_game')).toEqual([{ game_id: 'g' }]);
  });

  it('opens an external link through the core, with its label in the best language', async () => {
    const core = gameCore({ open_news_link: () => null });
    readyStore(catalog([]), [], { lang: 'en' });
    const news = item({ action: { kind: 'link', label: { fr: 'Le site', en: '  ' } } });
    render(<NewsActionButton item={news} size="lg" />);
    const button = screen.getByRole('button');
    expect(button.textContent).toBe('Le site');
    expect(button.querySelector('[lang="fr"]')).not.toBeNull();
    act(() => button.click());
    await act(flush);
    expect(commandsOf(core, 'open_news_link')).toEqual([{ news_id: news.id }]);
  });
});

describe('the news item screen', () => {
  it('marks the item read once, reports one opening and shows the related game', async () => {
    const core = gameCore();
    const opened = item({ game_id: 'g' });
    readyStore(catalog([game('g', { title: { fr: 'Le jeu', en: null } })]), [], { news: newsOf([opened, item()]) });
    const { rerender } = render(<NewsScreen route={{ name: 'news', id: opened.id }} />);
    await act(flush);
    rerender(<NewsScreen route={{ name: 'news', id: opened.id }} />);
    await act(flush);
    expect(appStore.getState().news?.unread).toBe(1);
    expect(commandsOf(core, 'track_news')).toEqual([{ news_id: opened.id, action: 'open' }]);
    expect(commandsOf(core, 'mark_news_read')).toEqual([{ ids: [opened.id] }]);
    expect(screen.getByRole('link', { name: new RegExp(fr.news.relatedGame('Le jeu')) }).getAttribute('href')).toBe('#/game/g');
  });

  it('says an unknown item no longer exists', () => {
    readyStore(catalog([]), [], { news: newsOf([item()]) });
    render(<NewsScreen route={{ name: 'news', id: '01HZZZZZZZZZZZZZZZZZZZZZZZ' }} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(fr.news.notFound);
  });

  it('lists the items with the unread count and an empty state without items', async () => {
    gameCore();
    readyStore(catalog([]), [], { news: newsOf([item({ read: true }), item(), item()]) });
    const { container } = render(<NewsScreen route={{ name: 'news', id: null }} />);
    await act(flush);
    expect(screen.getByText(fr.news.unreadCount(2))).toBeTruthy();
    expect(container.querySelectorAll('.news-card--wide')).toHaveLength(1);
    expect(container.querySelectorAll('.news-grid .news-card')).toHaveLength(2);
    cleanup();
    readyStore(catalog([]), [], { news: { available: false, items: [], unread: 0 } });
    render(<NewsScreen route={{ name: 'news', id: null }} />);
    expect(screen.getByText(fr.news.unavailable)).toBeTruthy();
  });
});
