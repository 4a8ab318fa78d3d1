// What the games screen shows for a route: categories, the effective sort and the games.
import { categoryRows } from '../../core/catalog';
import { catalogOrder } from '../../core/catalogOrders';
import { isRankingSort, RANKING_SORTS, SORTS, type Sort } from '../../core/routes';
import { normalizeSearchText, searchGames, searchList, searchPositions, type SearchList } from '../../core/search';
import type { Catalog, CatalogCategory, CatalogGame } from '../../core/types';

/** A ranking sort without rankings falls back to the featured order. */
export function effectiveSort(sort: Sort, rankings: Record<string, string[]> | null): Sort {
  return isRankingSort(sort) && !rankings ? 'featured' : sort;
}

export function sortChoices(rankings: Record<string, string[]> | null): Sort[] {
  return rankings ? [...SORTS, ...RANKING_SORTS] : [...SORTS];
}

export function currentCategory(catalog: Catalog, slug: string | null): CatalogCategory | null {
  return (slug && catalog.categories.find((c) => c.slug === slug)) || null;
}

/** The category's games (all without one) in the route's order, sorted once per catalogue. */
export function sortedGames(
  catalog: Catalog,
  category: CatalogCategory | null,
  sort: Sort,
  lang: string,
  rankings: Record<string, string[]> | null,
): readonly CatalogGame[] {
  return catalogOrder(catalog, category?.slug ?? null, sort, lang, rankings);
}

/** The games shown: the category's (all without one), sorted, then searched when the query is not blank. */
export function shownGames(
  catalog: Catalog,
  category: CatalogCategory | null,
  sort: Sort,
  query: string,
  lang: string,
  rankings: Record<string, string[]> | null,
): readonly CatalogGame[] {
  const sorted = sortedGames(catalog, category, sort, lang, rankings);
  return query.trim() === '' ? sorted : searchGames(sorted, query);
}

/**
 * Search while typing. A game that matches a query also matches every query
 * that its normalised form starts with (each score needs the query, or every
 * word of it, inside a text), so when the query grows only the previous
 * matches are searched again, kept in the sorted order. A blank query gives
 * the sorted list itself.
 */
export function createTypingSearch(): (sorted: readonly CatalogGame[], query: string) => readonly CatalogGame[] {
  let last: { list: SearchList; normalized: string; matched: readonly number[] } | null = null;
  return (sorted, query) => {
    const normalized = normalizeSearchText(query);
    if (normalized === '') {
      last = null;
      return sorted;
    }
    const list = searchList(sorted);
    const narrowing = last !== null && last.list === list && normalized.startsWith(last.normalized);
    const found = searchPositions(list, normalized, narrowing && last ? last.matched : undefined);
    last = { list, normalized, matched: found.matched };
    return found.ranked.map((at) => sorted[at]!);
  };
}

export interface CategoryChip {
  category: CatalogCategory;
  count: number;
}

export function categoryChips(catalog: Catalog): CategoryChip[] {
  return categoryRows(catalog).map((row) => ({ category: row.category, count: row.games.length }));
}
