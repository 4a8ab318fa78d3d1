// Catalogue helpers shared by the views: indexes, home rows, filters and sorts.
import { localizedString } from './i18n';
import type { RankingSort, Sort } from './routes';
import { isRankingSort } from './routes';
import type { Catalog, CatalogCategory, CatalogGame, GameView } from './types';

export function indexGames(catalog: Catalog | null | undefined): Map<string, CatalogGame> {
  const index = new Map<string, CatalogGame>();
  for (const game of catalog?.games ?? []) index.set(game.id, game);
  return index;
}

/** The featured game, when it exists and has a banner to show. */
export function featuredGame(catalog: Catalog | null | undefined): CatalogGame | null {
  const id = catalog?.featured_game_id;
  if (!catalog || !id) return null;
  const game = catalog.games.find((g) => g.id === id);
  return game && game.banner ? game : null;
}

export interface CategoryRow {
  category: CatalogCategory;
  games: CatalogGame[];
}

export function categoryRows(catalog: Catalog | null | undefined): CategoryRow[] {
  if (!catalog) return [];
  const categories = [...catalog.categories].sort((a, b) => a.position - b.position || a.id - b.id);
  const rows: CategoryRow[] = [];
  for (const category of categories) {
    const games = catalog.games.filter((g) => g.categories.includes(category.id));
    if (games.length > 0) rows.push({ category, games });
  }
  return rows;
}

/** The games of the category with that slug; every game when the slug is empty or unknown. */
export function gamesInCategory(catalog: Catalog | null | undefined, slug: string | null | undefined): CatalogGame[] {
  if (!catalog) return [];
  const category = slug ? catalog.categories.find((c) => c.slug === slug) : undefined;
  if (!category) return [...catalog.games];
  return catalog.games.filter((g) => g.categories.includes(category.id));
}

const timeOf = (text: string | null | undefined): number => {
  const t = text ? Date.parse(text) : Number.NaN;
  return Number.isNaN(t) ? Number.NEGATIVE_INFINITY : t;
};

/** New when published less than `newBadgeDays` days ago (up to a day in the future counts). */
export function isNewGame(game: CatalogGame, newBadgeDays: number, now: number): boolean {
  const published = Date.parse(game.published_at);
  if (Number.isNaN(published) || !(newBadgeDays > 0)) return false;
  const age = now - published;
  return age < newBadgeDays * 86_400_000 && age > -86_400_000;
}

export interface HomeRow {
  id: string;
  kind: 'continue' | 'new' | 'category';
  category: CatalogCategory | null;
  gameIds: string[];
}

export function buildHomeRows(catalog: Catalog | null | undefined, views: Record<string, GameView>, now: number): HomeRow[] {
  if (!catalog) return [];
  const playedAt = (game: CatalogGame): number => {
    const installed = views[game.id]?.installed;
    if (!installed) return 0;
    const t = timeOf(installed.last_played_at ?? installed.installed_at);
    const fallback = timeOf(installed.installed_at);
    if (t !== Number.NEGATIVE_INFINITY) return t;
    return fallback === Number.NEGATIVE_INFINITY ? 0 : fallback;
  };
  const installed = catalog.games.filter((g) => views[g.id]?.installed);
  const keyed = installed.map((g) => ({ g, t: playedAt(g) }));
  keyed.sort((a, b) => b.t - a.t);
  const fresh = catalog.games
    .filter((g) => isNewGame(g, catalog.new_badge_days, now))
    .map((g) => ({ g, t: timeOf(g.published_at) }))
    .sort((a, b) => b.t - a.t);
  const rows: HomeRow[] = [
    { id: 'continue', kind: 'continue', category: null, gameIds: keyed.map((k) => k.g.id) },
    { id: 'new', kind: 'new', category: null, gameIds: fresh.map((k) => k.g.id) },
    ...categoryRows(catalog).map(
      (row): HomeRow => ({
        id: `category-${row.category.id}`,
        kind: 'category',
        category: row.category,
        gameIds: row.games.map((g) => g.id),
      }),
    ),
  ];
  return rows.filter((row) => row.gameIds.length > 0);
}

const collators = new Map<string, Intl.Collator>();

function collatorFor(lang: string): Intl.Collator {
  let collator = collators.get(lang);
  if (!collator) {
    collator = new Intl.Collator(lang, { sensitivity: 'base', numeric: true });
    collators.set(lang, collator);
  }
  return collator;
}

const SPACE = 32;
const isLetter = (code: number): boolean => code >= 97 && code <= 122;
const isDigit = (code: number): boolean => code >= 48 && code <= 57;

/** End of text, then space, digits and letters: their order in both languages' collation. */
const rankOf = (code: number): number => (code === -1 ? 0 : code === SPACE ? 1 : isDigit(code) ? 2 : isLetter(code) ? 3 : -1);

interface TitleKey {
  title: string;
  /** Lower case without combining accents: what base strength compares. */
  folded: string;
}

/** The end of the digit run starting at i. */
function runEnd(text: string, i: number): number {
  while (i < text.length && isDigit(text.charCodeAt(i))) i++;
  return i;
}

/** Two digit runs by value (leading zeros do not count). */
function compareRuns(x: string, y: string): number {
  const a = x.replace(/^0+/, '');
  const b = y.replace(/^0+/, '');
  if (a.length !== b.length) return a.length < b.length ? -1 : 1;
  return a === b ? 0 : a < b ? -1 : 1;
}

/**
 * The collator's order of two titles (base strength, numeric), computed
 * directly while both folded titles hold only spaces, digits and a to z;
 * any other character hands the pair to the collator.
 */
function titleOrder(collator: Intl.Collator): (a: TitleKey, b: TitleKey) => number {
  return (a, b) => {
    const x = a.folded;
    const y = b.folded;
    let i = 0;
    let j = 0;
    for (;;) {
      const cx = i < x.length ? x.charCodeAt(i) : -1;
      const cy = j < y.length ? y.charCodeAt(j) : -1;
      const rx = rankOf(cx);
      const ry = rankOf(cy);
      if (rx < 0 || ry < 0) return collator.compare(a.title, b.title);
      if (rx === 0 && ry === 0) return 0;
      if (rx === 2 && ry === 2) {
        const ex = runEnd(x, i);
        const ey = runEnd(y, j);
        const byValue = compareRuns(x.slice(i, ex), y.slice(j, ey));
        if (byValue !== 0) return byValue;
        i = ex;
        j = ey;
        continue;
      }
      if (rx !== ry) return rx < ry ? -1 : 1;
      if (cx !== cy) return cx < cy ? -1 : 1;
      i++;
      j++;
    }
  };
}

/** Title keys per language and game object, made once (catalogue games are never changed in place). */
const titleKeys = new Map<string, WeakMap<CatalogGame, TitleKey>>();

function titleKey(game: CatalogGame, lang: string): TitleKey {
  let byGame = titleKeys.get(lang);
  if (!byGame) {
    byGame = new WeakMap();
    titleKeys.set(lang, byGame);
  }
  let key = byGame.get(game);
  if (!key) {
    const title = localizedString(game.title, lang);
    // Case and accents weigh nothing at base strength: fold them away.
    key = { title, folded: title.toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '') };
    byGame.set(game, key);
  }
  return key;
}

/** Makes the title keys of `games` in that language ahead of a sort. */
export function prepareTitleKeys(games: readonly CatalogGame[], lang: string): void {
  for (const game of games) titleKey(game, lang);
}

/** Decorate-sort-undecorate: each key is computed once per game. */
function sortBy<K>(games: readonly CatalogGame[], key: (g: CatalogGame) => K, compare: (a: K, b: K) => number): CatalogGame[] {
  const keyed = games.map((g, i) => ({ g, k: key(g), i }));
  keyed.sort((a, b) => compare(a.k, b.k) || a.i - b.i);
  return keyed.map((x) => x.g);
}

function featuredOrder(games: readonly CatalogGame[], lang: string): CatalogGame[] {
  const byTitle = titleOrder(collatorFor(lang));
  return sortBy(
    games,
    (g) => ({ p: g.position, t: titleKey(g, lang) }),
    (a, b) => a.p - b.p || byTitle(a.t, b.t),
  );
}

export function sortGames(
  games: readonly CatalogGame[],
  sort: Sort | string,
  lang: string,
  rankings?: Partial<Record<RankingSort, string[]>> | Record<string, string[] | undefined> | null,
): CatalogGame[] {
  if (isRankingSort(sort)) {
    const featured = featuredOrder(games, lang);
    const list = (rankings as Record<string, string[] | undefined> | null | undefined)?.[sort];
    if (!list || list.length === 0) return featured;
    const rank = new Map<string, number>();
    list.forEach((id, i) => {
      if (!rank.has(id)) rank.set(id, i);
    });
    return sortBy(
      featured,
      (g) => rank.get(g.id) ?? Number.POSITIVE_INFINITY,
      (a, b) => (a === b ? 0 : a < b ? -1 : 1),
    );
  }
  if (sort === 'recent') return sortBy(games, (g) => timeOf(g.published_at), (a, b) => (a === b ? 0 : b > a ? 1 : -1));
  if (sort === 'title') return sortBy(games, (g) => titleKey(g, lang), titleOrder(collatorFor(lang)));
  return featuredOrder(games, lang);
}
