// The browsing screens: games screen, poster cards and grid, home rows, creator page.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '../../src/core/appState';
import { fr } from '../../src/core/locales/fr';
import { gamesRoute, navigate } from '../../src/core/routes';
import type { CatalogCategory, CatalogGame } from '../../src/core/types';
import { biography, catalogCreator, CreatorView } from '../../src/views/creator/CreatorView';
import { createTypingSearch, effectiveSort, shownGames, sortChoices, sortedGames } from '../../src/views/games/gamesModel';
import { GamesView } from '../../src/views/games/GamesView';
import { GameGrid, GRID_FIRST, GRID_PAGE, PosterCard } from '../../src/views/games/PosterCard';
import { homeRows, homeSlots, installedSignature, ROW_MAX, topRatedIds } from '../../src/views/home/homeRows';
import { FIRST_SLOTS, HomeView } from '../../src/views/home/HomeView';
import type { HomeRow } from '../../src/core/catalog';
import { catalog, deferred, flush, game, installed, resetStore, task, view } from '../helpers';
import { gameCore, readyStore } from './setup';

afterEach(() => {
  cleanup();
  resetStore();
  navigate({ name: 'home' }, { replace: true });
});

const cat = (id: number, slug: string, position = id): CatalogCategory => ({ id, slug, name: { fr: slug, en: null }, position });
const creator = (name: string, slug = name.toLowerCase().replace(/ /g, '-')) => ({ name, slug, kind: 'studio' as const, main: true });

const searchCatalog = catalog(
  [
    game('brume', { title: { fr: 'Brume salée', en: null }, position: 3, categories: [1] }),
    game('orage', { title: { fr: 'Orage', en: null }, position: 1, creators: [creator('Brumes Studio')] }),
    game('petite-brume', { title: { fr: 'La petite brume', en: 'Little mist' }, position: 2, categories: [1] }),
  ],
  { categories: [cat(1, 'aventure'), cat(2, 'vide')] },
);

describe('the games shown for a route', () => {
  const ids = (games: readonly CatalogGame[]) => games.map((g) => g.id);

  it('ranks a creator prefix below a title that starts with the query', () => {
    expect(ids(shownGames(searchCatalog, null, 'featured', 'brum', 'fr', null))).toEqual(['brume', 'orage', 'petite-brume']);
  });

  it('gives the same results for a hyphen and a blank between words', () => {
    const dashed = ids(shownGames(searchCatalog, null, 'featured', 'petite-brume', 'fr', null));
    expect(dashed).toEqual(['petite-brume']);
    expect(ids(shownGames(searchCatalog, null, 'featured', 'petite brume', 'fr', null))).toEqual(dashed);
  });

  it('gives while typing the results of a full search, through growing, shrinking and new words', () => {
    const typing = createTypingSearch();
    const sorted = sortedGames(searchCatalog, null, 'title', 'fr', null);
    for (const query of ['b', 'br', 'bru', 'brume', 'brume s', 'brume st', 'brum', '', 'o', 'or', 'ora', 'p-b', 'petite  b', 'x', 'xy', 'b']) {
      expect(ids(typing(sorted, query))).toEqual(ids(shownGames(searchCatalog, null, 'title', query, 'fr', null)));
    }
  });

  it('falls back to the featured order when a ranking sort has no rankings', () => {
    expect(effectiveSort('top_rated', null)).toBe('featured');
    expect(effectiveSort('top_rated', { top_rated: ['brume'] })).toBe('top_rated');
    expect(sortChoices(null)).toEqual(['featured', 'recent', 'title']);
    expect(sortChoices({})).toHaveLength(9);
  });
});

describe('the games screen', () => {
  it('counts games per chip, filters by chip and keeps the query', () => {
    readyStore(searchCatalog);
    navigate(gamesRoute({ query: 'brume' }));
    const { container, rerender } = render(<GamesView route={gamesRoute({ query: 'brume' })} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(fr.search.resultsFor('brume'));
    const chips = [...container.querySelectorAll('[data-pad-tabs] button')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]);
    expect(chips).toEqual([
      [`${fr.games.allCategories}3`, 'true'],
      ['aventure2', 'false'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: /aventure/ }));
    expect(window.location.hash).toBe('#/games?cat=aventure&q=brume');
    rerender(<GamesView route={gamesRoute({ category: 'aventure', query: 'brume' })} />);
    expect([...container.querySelectorAll('.grid a')].map((a) => a.getAttribute('href'))).toEqual(['#/game/brume', '#/game/petite-brume']);
  });

  it('offers to show every game when a search finds nothing', () => {
    readyStore(searchCatalog);
    navigate(gamesRoute({ category: 'aventure', sort: 'title', query: 'zzz' }));
    render(<GamesView route={gamesRoute({ category: 'aventure', sort: 'title', query: 'zzz' })} />);
    expect(screen.getByText(fr.search.noResultHint)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: fr.search.showAll }));
    expect(window.location.hash).toBe('#/games');
  });

  it('draws a long result list one page at a time', () => {
    const many = catalog(Array.from({ length: GRID_PAGE * 3 + 5 }, (_, i) => game(`jeu-${i}`)));
    readyStore(many);
    const { container } = render(<GameGrid gameIds={many.games.map((g) => g.id)} label="jeux" />);
    expect(container.querySelectorAll('.grid__item')).toHaveLength(GRID_PAGE);
    expect(container.querySelector('.grid__more')).not.toBeNull();
    expect(container.querySelectorAll('[data-nav-item][tabindex="0"]')).toHaveLength(1);
  });

  it('draws new results a first screen at once and the rest of their first page from the next frame', async () => {
    const many = catalog(Array.from({ length: GRID_PAGE * 2 }, (_, i) => game(`jeu-${i}`)));
    readyStore(many);
    const ids = many.games.map((g) => g.id);
    const { container, rerender } = render(<GameGrid gameIds={ids} label="jeux" />);
    const drawn = () => [...container.querySelectorAll('.grid a.poster')].map((a) => a.getAttribute('href'));
    const frame = () =>
      act(async () => {
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        await flush();
      });
    // Two keystrokes within a frame: each draws a first screen only.
    rerender(<GameGrid gameIds={ids.slice(1)} label="jeux" />);
    rerender(<GameGrid gameIds={ids.slice(2)} label="jeux" />);
    expect(drawn()).toEqual(ids.slice(2, 2 + GRID_FIRST).map((id) => `#/game/${id}`));
    await frame();
    expect(drawn()).toEqual(ids.slice(2, 2 + GRID_PAGE).map((id) => `#/game/${id}`));
    await frame();
    expect(drawn()).toHaveLength(GRID_PAGE);
  });
});

describe('the poster card', () => {
  it('speaks the title, state, novelty and players, and shows the task progress', () => {
    const fresh = game('neuf', { title: { fr: 'Tout neuf', en: null }, published_at: new Date().toISOString() });
    readyStore(catalog([fresh]), [], { presence: { available: true, counters: { online: 9, playing: 3, games: { neuf: 3 } } } });
    const { container } = render(<PosterCard gameId="neuf" />);
    const card = container.querySelector('a.poster')!;
    expect(card.getAttribute('aria-label')).toBe(['Tout neuf', fr.stateLine.not_installed, fr.badge.new, fr.live.playingSpoken(3)].join(', '));
    act(() => appStore.setState({ views: { neuf: view('neuf', 'downloading', { task: task('neuf', { bytes_done: 40, bytes_total: 100 }) }) } }));
    expect(container.querySelector<HTMLElement>('.poster__progress')!.style.getPropertyValue('--p')).toBe('0.4');
    expect(card.getAttribute('aria-label')).toBe(['Tout neuf', fr.stateLine.downloading, fr.live.playingSpoken(3)].join(', '));
  });

  it('titles a game missing from the catalogue from its id', () => {
    readyStore(catalog([]));
    const { container } = render(<PosterCard gameId="jeu-perdu" />);
    expect(container.querySelector('a.poster')!.getAttribute('aria-label')).toBe(`Jeu Perdu, ${fr.stateLine.unavailable}, ${fr.badge.soon}`);
  });
});

describe('home rows', () => {
  const row = (id: string): HomeRow => ({ id, kind: 'category', category: null, gameIds: ['a'] });
  const kinds = (slots: ReturnType<typeof homeSlots>) => slots.map((s) => (s.kind === 'games' ? s.row.id : s.kind));

  it('places the news and top-rated rows right after the first row, or alone', () => {
    expect(kinds(homeSlots([row('continue'), row('new')], true, ['a', 'b', 'c']))).toEqual(['continue', 'news', 'topRated', 'new']);
    expect(kinds(homeSlots([], true, ['a', 'b', 'c']))).toEqual(['news', 'topRated']);
    expect(kinds(homeSlots([row('new')], false, null))).toEqual(['new']);
  });

  it('keeps the top-rated list to catalogue games and needs three of them', () => {
    const c = catalog(['a', 'b', 'c'].map((id) => game(id)));
    expect(topRatedIds(c, { top_rated: ['a', 'x', 'b'] })).toBeNull();
    expect(topRatedIds(c, { top_rated: ['c', 'x', 'a', 'b'] })).toEqual(['c', 'a', 'b']);
    expect(topRatedIds(c, null)).toBeNull();
  });

  it('changes its signature with installs and plays, not with progress', () => {
    const base = { a: view('a', 'installed', { installed: installed('a') }), b: view('b', 'downloading', { task: task('b') }) };
    const signature = installedSignature(base);
    expect(installedSignature({ ...base, b: view('b', 'downloading', { task: task('b', { bytes_done: 90 }) }) })).toBe(signature);
    expect(installedSignature({ ...base, a: view('a', 'installed', { installed: installed('a', 'R1', { last_played_at: '2026-03-01T00:00:00Z' }) }) })).not.toBe(signature);
  });
});

describe('the creator page', () => {
  const games = catalog([
    game('un', { creators: [creator('Atelier Nord', 'atelier-nord')] }),
    game('deux'),
    game('trois', { creators: [{ ...creator('Atelier Nord', 'atelier-nord'), main: false }] }),
  ]);

  it('finds the creator and their games in the catalogue', () => {
    expect(catalogCreator(games, 'atelier-nord')).toMatchObject({ fallback: { name: 'Atelier Nord' }, gameIds: ['un', 'trois'] });
    expect(catalogCreator(games, 'personne')).toEqual({ fallback: null, gameIds: [] });
  });

  it('picks the biography in the interface language, else the first written one', () => {
    expect(biography({ fr: 'Bonjour', en: 'Hello' }, 'en')).toEqual({ text: 'Hello', lang: 'en' });
    expect(biography({ fr: '  ', en: 'Hello' }, 'fr')).toEqual({ text: 'Hello', lang: 'en' });
    expect(biography({ fr: '', en: null }, 'fr')).toBeNull();
  });

  it('shows what the catalogue knows with the offline note when the request fails', async () => {
    gameCore({ get_creator: () => Promise.reject({ code: 'network', message: 'hors ligne' }) });
    readyStore(games);
    render(<CreatorView route={{ name: 'creator', slug: 'atelier-nord' }} />);
    await act(flush);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Atelier Nord');
    expect(screen.getByText(fr.community.creatorPage.offline)).toBeTruthy();
    expect(screen.getByText(fr.community.creatorPage.gamesCount(2))).toBeTruthy();
  });

  it('ignores a reply that comes after the page was left', async () => {
    const late = deferred<unknown>();
    gameCore({ get_creator: () => late.promise });
    readyStore(games);
    const { unmount } = render(<CreatorView route={{ name: 'creator', slug: 'inconnu' }} />);
    unmount();
    late.resolve({ ok: true, creator: { name: 'Trop tard' } });
    await act(flush);
    expect(document.body.textContent).not.toContain('Trop tard');
  });

  it('shows the reply with its links and opens them through the core', async () => {
    const core = gameCore({
      get_creator: () => ({ ok: true, creator: { name: 'Atelier Nord', kind: 'collective', real_name: null, bio: null, avatar: null, links: [{ kind: 'itch', host: 'nord.itch.io', index: 0 }, { kind: 'myspace', host: 'x.example', index: 1 }] } }),
      open_creator_link: () => null,
    });
    readyStore(games);
    render(<CreatorView route={{ name: 'creator', slug: 'atelier-nord' }} />);
    await act(flush);
    const texts = fr.community.creatorPage;
    expect(screen.getByText(texts.kinds.collective)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: texts.linkLabel(texts.linkKinds.other, 'x.example') }));
    await act(flush);
    expect(core.calls.filter((c) => c.command === 'open_creator_link').map((c) => c.args)).toEqual([{ slug: 'atelier-nord', index: 1 }]);
  });
});

describe('home rows over a large catalogue', () => {
  it("draws at most a row's worth of games in each row", () => {
    const big = catalog(Array.from({ length: 45 }, (_, i) => game(`jeu-${i}`, { categories: [1] })), { categories: [cat(1, 'tout')] });
    const rows = homeRows(big, {}, Date.parse('2027-01-01T00:00:00Z'));
    expect(rows.map((r) => [r.id, r.gameIds.length])).toEqual([['category-1', ROW_MAX]]);
    expect(rows[0]!.gameIds[0]).toBe('jeu-0');
  });
});

describe('home screen drawing', () => {
  it('draws the first rows with the first screen and the others, in their places, from the next frame', async () => {
    const categories = Array.from({ length: FIRST_SLOTS + 3 }, (_, i) => cat(i + 1, `rayon-${i + 1}`));
    const games = categories.map((c) => game(`jeu-${c.id}`, { categories: [c.id], published_at: '2020-01-01T00:00:00Z' }));
    readyStore(catalog(games, { categories }));
    const { container } = render(<HomeView />);
    const drawn = () => [...container.querySelectorAll('.rows > *')].map((e) => (e.classList.contains('row--pending') ? 'pending' : e.querySelector('h2')?.textContent));
    expect(drawn()).toEqual([...categories.slice(0, FIRST_SLOTS).map((c) => c.slug), 'pending', 'pending', 'pending']);
    await act(async () => {
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      await flush();
    });
    expect(drawn()).toEqual(categories.map((c) => c.slug));
  });
});
