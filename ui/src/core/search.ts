// Search over the catalogue: accent- and case-blind matching of titles and creators.
import type { CatalogGame } from './types';

const FOLDS: Record<string, string> = { œ: 'oe', æ: 'ae', ß: 'ss', ø: 'o', đ: 'd', ł: 'l' };

/** Lower case, no accents, ligatures spelt out, every other run of characters as one blank. */
export function normalizeSearchText(text: string): string {
  return text
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[œæßøđł]/g, (c) => FOLDS[c] ?? c)
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

/** How well a normalised text matches a normalised query (0: not at all). */
export function matchScore(text: string, query: string, words: readonly string[]): number {
  if (!text) return 0;
  if (text === query) return 100;
  if (text.startsWith(query)) return 80;
  if (` ${text}`.includes(` ${query}`)) return 60;
  if (text.includes(query)) return 40;
  if (words.length > 1 && words.every((w) => text.includes(w))) return 20;
  return 0;
}

interface SearchEntry {
  fr: string;
  en: string | null;
  creators: string[];
}

/** Normalised texts per game object, made once: a keystroke only compares. */
const index = new WeakMap<CatalogGame, SearchEntry>();

function entryOf(game: CatalogGame): SearchEntry {
  let entry = index.get(game);
  if (!entry) {
    const en = game.title.en;
    entry = {
      fr: normalizeSearchText(game.title.fr ?? ''),
      en: typeof en === 'string' ? normalizeSearchText(en) : null,
      creators: game.creators.map((c) => normalizeSearchText(c.name)),
    };
    index.set(game, entry);
  }
  return entry;
}

/** Makes the normalised texts of `games` ahead of the first keystroke. */
export function indexSearchTerms(games: readonly CatalogGame[]): void {
  for (const game of games) entryOf(game);
}

export function searchGames(games: readonly CatalogGame[], query: string): CatalogGame[] {
  const q = normalizeSearchText(query);
  if (!q) return [...games];
  const words = q.split(' ');
  const scored: { game: CatalogGame; score: number; at: number }[] = [];
  games.forEach((game, at) => {
    const entry = entryOf(game);
    let creator = 0;
    for (const name of entry.creators) creator = Math.max(creator, matchScore(name, q, words));
    const score = Math.max(
      matchScore(entry.fr, q, words),
      entry.en === null ? 0 : matchScore(entry.en, q, words),
      creator > 0 ? creator - 5 : 0,
    );
    if (score > 0) scored.push({ game, score, at });
  });
  scored.sort((a, b) => b.score - a.score || a.at - b.at);
  return scored.map((s) => s.game);
}
