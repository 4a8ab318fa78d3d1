// The games of a catalogue in the orders the games screen shows them: one list
// per category, sort, language (and rankings, for a ranking sort), sorted once
// and kept with the catalogue object, so that neither a keystroke nor a return
// to the games screen sorts again. A new catalogue starts with none.
import { gamesInCategory, prepareTitleKeys, sortGames } from './catalog';
import type { Sort } from './routes';
import { isRankingSort } from './routes';
import { prepareSearchKeys, searchList } from './search';
import type { Catalog, CatalogGame } from './types';

/** Orders kept per catalogue; the oldest made goes first beyond that. */
export const KEPT_ORDERS = 12;

interface Order {
  rankings: Record<string, string[]> | null;
  games: readonly CatalogGame[];
}

const orders = new WeakMap<Catalog, Map<string, Order>>();

/** The games of the category with that slug (every game without one), in the sort's order. */
export function catalogOrder(
  catalog: Catalog,
  categorySlug: string | null,
  sort: Sort,
  lang: string,
  rankings: Record<string, string[]> | null,
): readonly CatalogGame[] {
  let kept = orders.get(catalog);
  if (!kept) {
    kept = new Map();
    orders.set(catalog, kept);
  }
  const key = `${categorySlug ?? ''}\n${sort}\n${lang}`;
  const ranked = isRankingSort(sort);
  const found = kept.get(key);
  if (found && (!ranked || found.rankings === rankings)) return found.games;
  const games = sortGames(gamesInCategory(catalog, categorySlug), sort, lang, rankings);
  kept.delete(key);
  kept.set(key, { rankings: ranked ? rankings : null, games });
  if (kept.size > KEPT_ORDERS) kept.delete(kept.keys().next().value!);
  return games;
}

const ids = new WeakMap<readonly CatalogGame[], readonly string[]>();

/** The ids of a list of games, made once per array. */
export function gameIdsOf(games: readonly CatalogGame[]): readonly string[] {
  let found = ids.get(games);
  if (!found) {
    found = games.map((g) => g.id);
    ids.set(games, found);
  }
  return found;
}

/** Games whose keys one step of the preparation makes. */
export const PREPARED_PER_STEP = 250;

/**
 * The steps that make the games screen's first order and its search list
 * ahead of the first keystroke: the title and search keys a slice of games
 * at a time, then the sort and the list.
 */
export function* catalogOrderSteps(catalog: Catalog, lang: string): Generator<void, void, unknown> {
  for (let at = 0; at < catalog.games.length; at += PREPARED_PER_STEP) {
    const slice = catalog.games.slice(at, at + PREPARED_PER_STEP);
    prepareTitleKeys(slice, lang);
    prepareSearchKeys(slice);
    yield;
  }
  searchList(catalogOrder(catalog, null, 'featured', lang, null));
}
