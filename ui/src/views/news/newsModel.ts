// Reading the service's news items: texts in the best language, categories, pictures, paragraphs.
import { localizedText } from '../../core/i18n';
import type { CatalogImage, LocalizedText, NewsItem } from '../../core/types';

export const NEWS_CATEGORIES = [
  'new_game',
  'update',
  'new_content',
  'new_level',
  'new_characters',
  'new_features',
  'new_mode',
  'multiplayer_event',
  'fix',
  'community',
  'announcement',
] as const;
export type NewsCategory = (typeof NEWS_CATEGORIES)[number];

export function newsCategory(item: NewsItem): NewsCategory {
  const c = item.category;
  return (NEWS_CATEGORIES as readonly unknown[]).includes(c) ? (c as NewsCategory) : 'announcement';
}

const asText = (x: unknown): LocalizedText | null =>
  typeof x === 'object' && x !== null && typeof (x as { fr?: unknown }).fr === 'string' ? (x as LocalizedText) : null;

/** A text of the item in the interface language when it has one there, else in French. */
export function newsText(item: NewsItem, member: 'title' | 'summary' | 'body' | 'game_title', lang: string): { text: string; lang: string } {
  return localizedText(asText(item[member]), lang);
}

export type NewsActionKind = 'none' | 'details' | 'link' | 'game';

export function newsAction(item: NewsItem): { kind: NewsActionKind; label: LocalizedText | null } {
  const action = item.action as { kind?: unknown; label?: unknown } | null | undefined;
  const kind = action?.kind;
  const known = kind === 'details' || kind === 'link' || kind === 'game' ? kind : 'none';
  return { kind: known, label: asText(action?.label) };
}

export interface NewsImage {
  medium: CatalogImage;
  large: CatalogImage;
  focus: { x: number; y: number };
  shape: string;
}

export function newsImage(item: NewsItem): NewsImage | null {
  const image = item.image as Partial<NewsImage> | null | undefined;
  if (!image || !image.large || typeof image.large.url !== 'string' || !image.medium) return null;
  return { medium: image.medium, large: image.large, focus: image.focus ?? { x: 0.5, y: 0.5 }, shape: String(image.shape ?? '') };
}

export const newsGameId = (item: NewsItem): string | null => (typeof item.game_id === 'string' && item.game_id !== '' ? item.game_id : null);

/**
 * A body's paragraphs: split at a line break, optional blanks and another
 * line break; trimmed, empty ones dropped; single line breaks stay inside.
 */
export function newsParagraphs(text: string): string[][] {
  return text
    .replace(/\r\n/g, '\n')
    .split(/\n[ \t]*\n/)
    .map((p) => p.trim())
    .filter((p) => p !== '')
    .map((p) => p.split('\n'));
}
