// What the games screen shows for a route: categories, the effective sort and the games.
import { categoryRows, gamesInCategory, sortGames } from '../../core/catalog';
import { isRankingSort, RANKING_SORTS, SORTS, type Sort } from '../../core/routes';
import { searchGames } from '../../core/search';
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

/** The games shown: the category's (all without one), sorted, then searched when the query is not blank. */
export function shownGames(
  catalog: Catalog,
  category: CatalogCategory | null,
  sort: Sort,
  query: string,
  lang: string,
  rankings: Record<string, string[]> | null,
): CatalogGame[] {
  const sorted = sortGames(gamesInCategory(catalog, category?.slug ?? null), sort, lang, rankings);
  return query.trim() === '' ? sorted : searchGames(sorted, query);
}

export interface CategoryChip {
  category: CatalogCategory;
  count: number;
}

export function categoryChips(catalog: Catalog): CategoryChip[] {
  return categoryRows(catalog).map((row) => ({ category: row.category, count: row.games.length }));
}
