import { describe, expect, it } from 'vitest';
import { normalizeSearchText, searchGames } from '../src/core/search';
import { buildHomeRows, categoryRows, featuredGame, gamesInCategory, indexGames, isNewGame, sortGames } from '../src/core/catalog';
import { badgeKind, computeGameAction, placeholderView, taskProgress, titleCase } from '../src/core/gameModel';
import type { CatalogGame, GameState, GameView } from '../src/core/types';
import { catalog, game, installed, task, view } from './helpers';

const DAY = 86_400_000;
const NOW = Date.parse('2026-03-15T12:00:00Z');
const iso = (t: number) => new Date(t).toISOString();

/** 5,000 games: positions repeat, titles carry numbers and accents, dates spread over two years. */
function bigCatalog() {
  const games: CatalogGame[] = [];
  for (let i = 0; i < 5000; i++) {
    games.push(
      game(`jeu-${i}`, {
        title: { fr: `${i % 3 === 0 ? 'Élan' : 'elan'} ${i}`, en: i % 2 ? `Game ${i}` : null },
        position: i % 17,
        published_at: iso(NOW - ((i * 7919) % 730) * DAY),
        categories: [i % 5],
      }),
    );
  }
  return catalog(games, {
    categories: [0, 1, 2, 3, 4].map((id) => ({ id, slug: `c${id}`, name: { fr: `C${id}` }, position: 4 - id })),
    new_badge_days: 30,
  });
}

const isSorted = <T,>(list: T[], cmp: (a: T, b: T) => number) => list.every((x, i) => i === 0 || cmp(list[i - 1]!, x) <= 0);

describe('sortGames on 5,000 games', () => {
  const big = bigCatalog();
  const collator = new Intl.Collator('fr', { sensitivity: 'base', numeric: true });

  it('featured: position, then title, without changing the input', () => {
    const input = [...big.games];
    const sorted = sortGames(big.games, 'featured', 'fr');
    expect(big.games).toEqual(input);
    expect(sorted).toHaveLength(5000);
    expect(isSorted(sorted, (a, b) => a.position - b.position || collator.compare(a.title.fr, b.title.fr))).toBe(true);
    expect(sorted.slice(0, 3).map((g) => g.title.fr)).toEqual(['Élan 0', 'elan 17', 'elan 34']);
  });

  it('title: accents and case ignored, numbers in order, English when translated', () => {
    const sorted = sortGames(big.games.slice(0, 12), 'title', 'en');
    expect(sorted.map((g) => g.id)).toEqual(
      ['jeu-0', 'jeu-2', 'jeu-4', 'jeu-6', 'jeu-8', 'jeu-10', 'jeu-1', 'jeu-3', 'jeu-5', 'jeu-7', 'jeu-9', 'jeu-11'],
    );
  });

  it('recent: newest first', () => {
    const sorted = sortGames(big.games, 'recent', 'fr');
    expect(isSorted(sorted, (a, b) => Date.parse(b.published_at) - Date.parse(a.published_at))).toBe(true);
  });

  it('ranking sorts: ranked first in rank order, the rest in featured order; no ranking gives featured', () => {
    const featured = sortGames(big.games, 'featured', 'fr');
    expect(sortGames(big.games, 'most_played', 'fr', null)).toEqual(featured);
    expect(sortGames(big.games, 'most_played', 'fr', { most_played: [] })).toEqual(featured);
    const ranked = sortGames(big.games, 'top_rated', 'fr', { top_rated: ['jeu-42', 'jeu-7', 'absent', 'jeu-42'] });
    expect(ranked.slice(0, 2).map((g) => g.id)).toEqual(['jeu-42', 'jeu-7']);
    expect(ranked.slice(2)).toEqual(featured.filter((g) => g.id !== 'jeu-42' && g.id !== 'jeu-7'));
  });
});

describe('home rows and catalogue helpers', () => {
  it('builds continue, new and category rows on 5,000 games', () => {
    const big = bigCatalog();
    const views: Record<string, GameView> = {
      'jeu-1': view('jeu-1', 'installed', { installed: installed('jeu-1', 'R1', { last_played_at: iso(NOW - DAY) }) }),
      'jeu-2': view('jeu-2', 'installed', { installed: installed('jeu-2', 'R1', { installed_at: iso(NOW - 2 * DAY) }) }),
      'jeu-3': view('jeu-3', 'installed', { installed: installed('jeu-3', 'R1', { last_played_at: iso(NOW - 3600_000) }) }),
      ghost: view('ghost', 'installed', { installed: installed('ghost') }),
    };
    const rows = buildHomeRows(big, views, NOW);
    expect(rows.map((r) => r.id)).toEqual(['continue', 'new', 'category-4', 'category-3', 'category-2', 'category-1', 'category-0']);
    expect(rows[0]?.gameIds).toEqual(['jeu-3', 'jeu-1', 'jeu-2']);
    const fresh = rows[1]!.gameIds.map((id) => Date.parse(big.games.find((g) => g.id === id)!.published_at));
    expect(fresh.every((t, i) => NOW - t < 30 * DAY && (i === 0 || fresh[i - 1]! >= t))).toBe(true);
    expect(rows[6]?.gameIds).toHaveLength(1000);
  });

  it('leaves out empty rows and has none without a catalogue', () => {
    expect(buildHomeRows(null, {}, NOW)).toEqual([]);
    const small = catalog([game('a', { published_at: '2020-01-01T00:00:00Z', categories: [2] })], {
      categories: [
        { id: 1, slug: 'vide', name: { fr: 'Vide' }, position: 0 },
        { id: 2, slug: 'plein', name: { fr: 'Plein' }, position: 0 },
      ],
    });
    expect(buildHomeRows(small, {}, NOW).map((r) => r.id)).toEqual(['category-2']);
    expect(categoryRows(small).map((r) => r.category.slug)).toEqual(['plein']);
    expect(gamesInCategory(small, 'vide')).toEqual([]);
    expect(gamesInCategory(small, 'inconnue')).toEqual(small.games);
    expect(gamesInCategory(small, '')).not.toBe(small.games);
    expect([...indexGames(small).keys()]).toEqual(['a']);
  });

  it('has a hero only when the featured game has a banner', () => {
    const image = { url: 'kvasset://localhost/' + '0'.repeat(64), width: 1, height: 1 };
    const banner = { medium: image, large: image, focus: { x: 0.5, y: 0.5 } };
    expect(featuredGame(catalog([game('a')], { featured_game_id: 'a' }))).toBeNull();
    expect(featuredGame(catalog([game('a', { banner })], { featured_game_id: 'a' }))?.id).toBe('a');
  });

  it.each([
    [iso(NOW + 12 * 3600_000), 30, true],
    [iso(NOW - 30 * DAY), 30, false],
    [iso(NOW - 29 * DAY), 30, true],
    [iso(NOW + 2 * DAY), 30, false],
    [iso(NOW - DAY), 0, false],
    ['', 30, false],
  ])('isNewGame(%s, %d days) is %s', (published, days, expected) => {
    expect(isNewGame(game('a', { published_at: published }), days, NOW)).toBe(expected);
  });
});

describe('game view model', () => {
  const g = game('a', { release: { ...game('a').release!, revision: 3 } });
  const t = task('a', { bytes_done: 25, bytes_total: 100 });
  const withTask = (state: GameState, extra: Partial<GameView> = {}) => view('a', state, { task: t, ...extra });

  it.each<[string, GameView, object]>([
    ['unavailable', view('a', 'unavailable'), { kind: 'coming_soon', label: 'comingSoon', command: null, disabled: true }],
    ['not_installed', view('a', 'not_installed'), { kind: 'install', label: 'install', command: 'install_game' }],
    ['queued', withTask('queued'), { kind: 'progress', label: 'queued', progress: 0.25, showPercent: false }],
    ['downloading', withTask('downloading'), { kind: 'progress', label: 'downloading', progress: 0.25, showPercent: true }],
    ['paused', withTask('paused'), { kind: 'progress', label: 'paused', progress: 0.25, showPercent: true }],
    ['verifying with task', withTask('verifying'), { kind: 'progress', label: 'verifying', progress: 0.25 }],
    ['verifying without task', view('a', 'verifying'), { kind: 'progress', label: 'verifying', progress: null }],
    ['installing without task', view('a', 'installing'), { kind: 'progress', label: 'installing', progress: null }],
    ['installed', view('a', 'installed'), { kind: 'play', label: 'play', command: 'launch_game', disabled: false }],
    ['running', view('a', 'running'), { kind: 'running', label: 'running', command: null, disabled: true }],
    ['update_available', view('a', 'update_available'), { kind: 'update', command: 'install_game', secondaryPlay: true }],
    ['broken', view('a', 'broken'), { kind: 'repair', label: 'repair', command: 'install_game', secondaryPlay: false }],
    ['failed install', withTask('failed'), { kind: 'retry', command: 'install_game', secondaryPlay: false }],
    [
      'failed update of an installed game',
      view('a', 'failed', { installed: installed('a'), task: { ...t, kind: 'update', phase: 'failed' } }),
      { kind: 'retry', label: 'retry', command: 'install_game', secondaryPlay: true },
    ],
    [
      'revoked with a newer revision',
      view('a', 'revoked', { installed: installed('a', 'R1', { revision: 2 }) }),
      { kind: 'update', label: 'update', command: 'install_game', disabled: false },
    ],
    [
      'revoked without a newer revision',
      view('a', 'revoked', { installed: installed('a', 'R1', { revision: 3 }) }),
      { kind: 'unavailable', label: 'unavailable', command: null, disabled: true },
    ],
  ])('computeGameAction: %s', (_, v, expected) => {
    const defaults = { command: null, disabled: false, progress: null, showPercent: false, secondaryPlay: false };
    const action = computeGameAction(v, g);
    expect(action).toMatchObject(expected);
    for (const [key, value] of Object.entries(defaults)) if (!(key in expected)) expect(action[key as keyof typeof action], key).toEqual(value);
  });

  it('revoked without a catalogue game has nothing to offer', () => {
    expect(computeGameAction(view('a', 'revoked', { installed: installed('a') }), null).kind).toBe('unavailable');
  });

  it.each([
    [{ bytes_done: 50, bytes_total: 0 }, 0],
    [{ bytes_done: 150, bytes_total: 100 }, 1],
    [{ bytes_done: -1, bytes_total: 100 }, 0],
  ])('taskProgress(%j) is %d', (bytes, expected) => {
    expect(taskProgress(task('a', bytes))).toBe(expected);
    expect(taskProgress(null)).toBe(0);
  });

  it.each<[GameState, boolean, string | null]>([
    ['unavailable', true, 'soon'],
    ['not_installed', true, 'new'],
    ['not_installed', false, null],
    ['installed', true, 'installed'],
    ['update_available', false, 'update'],
    ['broken', false, 'broken'],
    ['running', false, 'running'],
  ])('badgeKind(%s, new %s) is %s', (state, isNew, expected) => {
    expect(badgeKind(view('a', state), isNew)).toBe(expected);
  });

  it('placeholder views and fallback titles', () => {
    expect(placeholderView(game('a')).state).toBe('not_installed');
    expect(placeholderView(game('a', { release: null })).state).toBe('unavailable');
    expect(titleCase('le--grand-voyage-2')).toBe('Le Grand Voyage 2');
  });
});

describe('searchGames', () => {
  const creator = (name: string) => ({ slug: 's', name, kind: 'studio' as const, main: true });
  const games = [
    game('a', { title: { fr: 'La Forêt Œuvre', en: 'Forest Work' } }),
    game('b', { title: { fr: 'Forêt', en: null } }),
    game('c', { title: { fr: 'Sombre forêt profonde', en: null } }),
    game('d', { title: { fr: 'Enforestation', en: null } }),
    game('e', { title: { fr: 'Autre', en: null }, creators: [creator('Forêt Studio')] }),
    game('f', { title: { fr: 'Profonde, la forêt ?', en: null } }),
  ];

  it.each([
    ['  FORÊT ', ['b', 'e', 'a', 'c', 'f']],
    ['oeuvre', ['a']],
    ['forest', ['a', 'd']],
    ['profonde foret', ['c', 'f']],
    ['la foret', ['a', 'f']],
    ['', ['a', 'b', 'c', 'd', 'e', 'f']],
    ['zzz', []],
  ])('%j finds %j', (query, ids) => {
    expect(searchGames(games, query).map((g) => g.id)).toEqual(ids);
  });

  it('ranks as the scoring rules say, over random titles, creators and queries', () => {
    // The rules, plainly: the best score of the titles and of the creators (5 less), ties in list order.
    const score = (text: string, q: string, words: string[]): number => {
      if (!text) return 0;
      if (text === q) return 100;
      if (text.startsWith(q)) return 80;
      if (` ${text}`.includes(` ${q}`)) return 60;
      if (text.includes(q)) return 40;
      return words.length > 1 && words.every((w) => text.includes(w)) ? 20 : 0;
    };
    const expected = (list: CatalogGame[], query: string): string[] => {
      const q = normalizeSearchText(query);
      if (q === '') return list.map((g) => g.id);
      const words = q.split(' ');
      return list
        .map((g, at) => {
          const creator = Math.max(0, ...g.creators.map((c) => score(normalizeSearchText(c.name), q, words)));
          const en = typeof g.title.en === 'string' ? score(normalizeSearchText(g.title.en), q, words) : 0;
          return { id: g.id, at, s: Math.max(score(normalizeSearchText(g.title.fr), q, words), en, creator > 0 ? creator - 5 : 0) };
        })
        .filter((x) => x.s > 0)
        .sort((a, b) => b.s - a.s || a.at - b.at)
        .map((x) => x.id);
    };
    let seed = 7;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return Math.floor(seed / 65536) % n;
    };
    const parts = ['a', 'b', 'ab', 'ba', 'aab', 'É', '-', ' '];
    const text = (n: number) => Array.from({ length: 1 + rand(n) }, () => parts[rand(parts.length)]).join('');
    const list = Array.from({ length: 400 }, (_, i) =>
      game(`g${i}`, {
        title: { fr: text(6), en: rand(3) === 0 ? null : text(6) },
        creators: Array.from({ length: rand(3) }, (_, k) => creator(`${text(4)}${k}`)),
      }),
    );
    for (let round = 0; round < 200; round++) {
      const query = text(4);
      expect(searchGames(list, query).map((g) => g.id), query).toEqual(expected(list, query));
    }
  });

  it.each([
    ['Ærø  Łódź—ßtraße!', 'aero lodz sstrasse'],
    ['Đà Nẵng', 'da nang'],
  ])('normalises %j', (text, expected) => {
    expect(normalizeSearchText(text)).toBe(expected);
  });
});

describe('title order', () => {
  it.each(['fr', 'en'])('matches the platform collator on mixed titles (%s)', (lang) => {
    const alphabet = ['a', 'b', 'e', 'é', 'É', 'E', 'e\u0301', 'z', 'Z', ' ', '0', '007', '1', '2', '10', '-', "'", 'œ', 'ß', 'ç', 'Å'];
    let seed = 12345;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const titles = Array.from({ length: 3000 }, () => Array.from({ length: 1 + rand(6) }, () => alphabet[rand(alphabet.length)]).join(''));
    const games = titles.map((t, i) => game(`g${i}`, { title: { fr: t, en: t } }));
    const collator = new Intl.Collator(lang, { sensitivity: 'base', numeric: true });
    const expected = games
      .map((g, i) => ({ g, i }))
      .sort((a, b) => collator.compare(a.g.title.fr, b.g.title.fr) || a.i - b.i)
      .map((x) => x.g.id);
    expect(sortGames(games, 'title', lang).map((g) => g.id)).toEqual(expected);
  });
});
