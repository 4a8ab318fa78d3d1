// Timings of the catalogue sort and of search keystrokes over 5,000 games,
// run in the browser by run-bench.mjs.
import { sortGames } from '../src/core/catalog';
import { catalogOrder } from '../src/core/catalogOrders';
import { searchGames } from '../src/core/search';
import type { CatalogGame } from '../src/core/types';
import { createTypingSearch } from '../src/views/games/gamesModel';
import { catalog, game } from '../tests/fixtures';

const WORDS = ['forêt', 'Ombre', 'étoile', 'machine', 'cœur', 'rivière', 'Nuit', 'pixel', 'château', 'écho', 'Orage', 'lune'];

function makeGames(n: number): CatalogGame[] {
  const games: CatalogGame[] = [];
  for (let i = 0; i < n; i++) {
    const w = (k: number) => WORDS[(i * 7 + k * 13) % WORDS.length]!;
    games.push(
      game(`jeu-${i}`, {
        title: { fr: `${w(0)} ${w(1)} ${i}`, en: i % 2 ? `${w(2)} game ${i}` : null },
        categories: [i % 9],
        published_at: new Date(Date.UTC(2024, 0, 1) + ((i * 7919) % 900) * 86_400_000).toISOString(),
        position: i % 23,
        release: null,
        creators: [{ slug: `studio-${i % 300}`, name: `Studio ${w(3)} ${i % 300}`, kind: 'studio', main: true }],
      }),
    );
  }
  return games;
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function time(run: () => unknown, rounds: number): number {
  for (let i = 0; i < 3; i++) run();
  const samples: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

export function runBench(): Record<string, number> {
  const games = makeGames(5000);
  const results: Record<string, number> = {};
  for (const sort of ['featured', 'recent', 'title'] as const) {
    results[`sort ${sort} (ms)`] = time(() => sortGames(games, sort, 'fr'), 25);
  }
  const rankings = { top_rated: games.filter((_, i) => i % 3 === 0).map((g) => g.id) };
  results['sort top_rated (ms)'] = time(() => sortGames(games, 'top_rated', 'fr', rankings), 25);
  results['search index, first keystroke (ms)'] = (() => {
    const start = performance.now();
    searchGames(games, 'f');
    return performance.now() - start;
  })();
  const typed = 'chateau nuit';
  let k = 0;
  results['search keystroke (ms)'] = time(() => searchGames(games, typed.slice(0, (k++ % typed.length) + 1)), 60);
  // The games screen's path: its order kept with the catalogue, the query typed and taken back key by key.
  const shelf = catalog(games);
  catalogOrder(shelf, null, 'featured', 'fr', null);
  results['games screen order, again (ms)'] = time(() => catalogOrder(shelf, null, 'featured', 'fr', null), 25);
  const typing = createTypingSearch();
  const keys = [...Array.from(typed, (_, i) => typed.slice(0, i + 1)), ...Array.from(typed, (_, i) => typed.slice(0, typed.length - 1 - i))];
  let j = 0;
  results['search while typing, a keystroke (ms)'] = time(() => typing(catalogOrder(shelf, null, 'featured', 'fr', null), keys[j++ % keys.length]!), 96);
  return results;
}

(window as unknown as { runBench: typeof runBench }).runBench = runBench;
