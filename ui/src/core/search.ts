// Search over the catalogue: accent- and case-blind matching of titles and creators.
//
// The normalised texts of a game are made once per game object; a list of
// games (a sorted order) gets its search list once, the texts in list order.
// A keystroke then only compares: it normalises the query and ranks the games
// whose texts hold it by score, in list order within a score.
import type { CatalogGame } from './types';

const FOLDS: Record<string, string> = { œ: 'oe', æ: 'ae', ß: 'ss', ø: 'o', đ: 'd', ł: 'l' };

/** Already normal: lower-case a to z and digits in words, one blank between them. */
const NORMAL = /^[a-z0-9]+(?: [a-z0-9]+)*$/;

/** Lower case, no accents, ligatures spelt out, every other run of characters as one blank. */
export function normalizeSearchText(text: string): string {
  const lower = text.toLowerCase();
  if (NORMAL.test(lower)) return lower;
  return lower
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[œæßøđł]/g, (c) => FOLDS[c] ?? c)
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

/**
 * How well a normalised text matches a normalised query (0: not at all): 100
 * the same text, 80 its start, 60 the start of one of its words, 40 inside a
 * word, 20 every word of a query of several words somewhere in it.
 */
export function matchScore(text: string, query: string, words: readonly string[]): number {
  if (!text) return 0;
  const at = text.indexOf(query);
  if (at === 0) return text.length === query.length ? 100 : 80;
  if (at > 0) return text.charCodeAt(at - 1) === 32 || text.includes(` ${query}`, at) ? 60 : 40;
  return words.length > 1 && words.every((w) => text.includes(w)) ? 20 : 0;
}

interface SearchKey {
  fr: string;
  en: string | null;
  creators: readonly string[];
}

/** Normalised texts per game object (catalogue games are never changed in place). */
const keys = new WeakMap<CatalogGame, SearchKey>();

function keyOf(game: CatalogGame): SearchKey {
  let key = keys.get(game);
  if (!key) {
    const en = game.title.en;
    const fr = normalizeSearchText(game.title.fr ?? '');
    const english = typeof en === 'string' ? normalizeSearchText(en) : null;
    // The same text once: a title often reads the same in both languages.
    key = { fr, en: english === fr ? fr : english, creators: game.creators.map((c) => normalizeSearchText(c.name)) };
    keys.set(game, key);
  }
  return key;
}

/** Makes the normalised texts of `games` ahead of their search list. */
export function prepareSearchKeys(games: readonly CatalogGame[]): void {
  for (const game of games) keyOf(game);
}

/** A list of games with their normalised texts in the same order. */
export interface SearchList {
  games: readonly CatalogGame[];
  keys: readonly SearchKey[];
}

const lists = new WeakMap<readonly CatalogGame[], SearchList>();

/** The search list of `games`, made once per array. */
export function searchList(games: readonly CatalogGame[]): SearchList {
  let list = lists.get(games);
  if (!list) {
    list = { games, keys: games.map(keyOf) };
    lists.set(games, list);
  }
  return list;
}

function gameScore(key: SearchKey, query: string, words: readonly string[]): number {
  let creator = 0;
  for (const name of key.creators) creator = Math.max(creator, matchScore(name, query, words));
  return Math.max(matchScore(key.fr, query, words), key.en === null ? 0 : matchScore(key.en, query, words), creator > 0 ? creator - 5 : 0);
}

/** What a search found: positions in the list, best first, and the same in list order. */
export interface SearchFound {
  ranked: number[];
  matched: number[];
}

/**
 * Searches the list for a normalised, non-blank query, among the positions
 * `within` (in list order; every position when absent).
 */
export function searchPositions(list: SearchList, query: string, within?: readonly number[]): SearchFound {
  const words = query.split(' ');
  // Scores take few values: one bucket per score keeps list order inside each.
  const buckets: number[][] = [];
  const matched: number[] = [];
  const visit = (at: number) => {
    const score = gameScore(list.keys[at]!, query, words);
    if (score === 0) return;
    matched.push(at);
    (buckets[score] ??= []).push(at);
  };
  if (within) for (const at of within) visit(at);
  else for (let at = 0; at < list.keys.length; at++) visit(at);
  const ranked: number[] = [];
  for (let score = buckets.length - 1; score > 0; score--) {
    const bucket = buckets[score];
    if (bucket) for (const at of bucket) ranked.push(at);
  }
  return { ranked, matched };
}

export function searchGames(games: readonly CatalogGame[], query: string): CatalogGame[] {
  const q = normalizeSearchText(query);
  if (!q) return [...games];
  return searchPositions(searchList(games), q).ranked.map((at) => games[at]!);
}
