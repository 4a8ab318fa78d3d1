// The home screen's rows in their order, with the news and top-rated rows placed.
import { buildHomeRows, type HomeRow } from '../../core/catalog';
import type { Catalog, GameView } from '../../core/types';

export const TOP_RATED_MIN = 3;
export const TOP_RATED_MAX = 20;
/** Games drawn in one row; the category rows link to the whole category. */
export const ROW_MAX = 20;

export type HomeSlot = { kind: 'games'; row: HomeRow } | { kind: 'news' } | { kind: 'topRated'; gameIds: string[] };

/** The top-rated list kept to catalogue games, when it has enough of them. */
export function topRatedIds(catalog: Catalog, rankings: Record<string, string[]> | null): string[] | null {
  const list = rankings?.top_rated;
  if (!Array.isArray(list)) return null;
  const known = new Set(catalog.games.map((g) => g.id));
  const ids = [...new Set(list.filter((id) => known.has(id)))];
  return ids.length >= TOP_RATED_MIN ? ids.slice(0, TOP_RATED_MAX) : null;
}

/** The rows, with the news row and then the top-rated row right after the first row. */
export function homeSlots(rows: readonly HomeRow[], hasNews: boolean, topRated: string[] | null): HomeSlot[] {
  const extra: HomeSlot[] = [];
  if (hasNews) extra.push({ kind: 'news' });
  if (topRated) extra.push({ kind: 'topRated', gameIds: topRated });
  const slots: HomeSlot[] = rows.map((row) => ({ kind: 'games', row }));
  slots.splice(Math.min(1, slots.length), 0, ...extra);
  return slots;
}

/**
 * What the rows depend on in the game views: the installed games and their
 * play or install times. Progress events leave it unchanged.
 */
export function installedSignature(views: Record<string, GameView>): string {
  const parts: string[] = [];
  for (const view of Object.values(views)) {
    const installed = view.installed;
    if (installed) parts.push(`${view.game_id}|${installed.last_played_at ?? ''}|${installed.installed_at}`);
  }
  return parts.sort().join('\n');
}

export function homeRows(catalog: Catalog, views: Record<string, GameView>, now: number): HomeRow[] {
  return buildHomeRows(catalog, views, now).map((row) => (row.gameIds.length > ROW_MAX ? { ...row, gameIds: row.gameIds.slice(0, ROW_MAX) } : row));
}
