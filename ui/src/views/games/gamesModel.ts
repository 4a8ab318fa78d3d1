// What the games screen shows for a route: categories, the effective sort and the games.
import { categoryRows, gamesInCategory, sortGames } from '../../core/catalog';
import { isRankingSort, RANKING_SORTS, SORTS, type Sort } from '../../core/routes';
import { normalizeSearchText, searchGames } from '../../core/search';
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

/** The category's games (all without one) in the route's order. */
export function sortedGames(
  catalog: Catalog,
  category: CatalogCategory | null,
  sort: Sort,
  lang: string,
  rankings: Record<string, string[]> | null,
): CatalogGame[] {
  return sortGames(gamesInCategory(catalog, category?.slug ?? null), sort, lang, rankings);
}

/** The games shown: the category's (all without one), sorted, then searched when the query is not blank. */
export function shownGames(
  catalog: Catalog,
  category: CatalogCategory | null,
  sort: Sort,
  query: string,
  lang: string,
  rankings: Record<string, string[]> | null,
): CatalogGame[] {
  const sorted = sortedGames(catalog, category, sort, lang, rankings);
  return query.trim() === '' ? sorted : searchGames(sorted, query);
}

/**
 * Search while typing. A game that matches a query also matches every query
 * that its normalised form starts with (each score needs the query, or every
 * word of it, inside a text), so when the query grows only the previous
 * matches are searched again, kept in the sorted order.
 */
export function createTypingSearch(): (sorted: readonly CatalogGame[], query: string) => CatalogGame[] {
  let last: { sorted: readonly CatalogGame[]; normalized: string; matches: readonly CatalogGame[] } | null = null;
  return (sorted, query) => {
    const normalized = normalizeSearchText(query);
    if (normalized === '') {
      last = null;
      return [...sorted];
    }
    const narrowing = last !== null && last.sorted === sorted && normalized.startsWith(last.normalized);
    const pool = narrowing && last ? last.matches : sorted;
    const results = searchGames(pool, query);
    const found = new Set(results);
    last = { sorted, normalized, matches: pool.filter((g) => found.has(g)) };
    return results;
  };
}

export interface CategoryChip {
  category: CatalogCategory;
  count: number;
}

export function categoryChips(catalog: Catalog): CategoryChip[] {
  return categoryRows(catalog).map((row) => ({ category: row.category, count: row.games.length }));
}
