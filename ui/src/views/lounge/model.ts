// The lounge's rules over its feed: message filters, templates and the posting cool-down.
import { localizedString } from '../../core/i18n';
import type { CatalogGame } from '../../core/types';

export interface ChatText {
  fr: string;
  en?: string | null;
}

export interface ChatMessage {
  id: string;
  author: string;
  mine: boolean;
  at?: string | null;
  text: ChatText;
  game_id: string | null;
}

export type GameMode = 'none' | 'optional' | 'required';

export interface ChatTemplate {
  code: string;
  text: ChatText;
  game?: GameMode;
}

export interface ChatProfile {
  pseudonym: string;
  status: 'active' | 'suspended' | 'banned';
  suspended_until: string | null;
  locked: boolean;
  can_change_at: string | null;
}

export interface ChatFeed {
  messages: ChatMessage[];
  templates: ChatTemplate[];
  profile: ChatProfile | null;
  next_post_in: number;
  poll: number;
}

export interface ChatLimits {
  min: number;
  max: number;
  change_days: number;
}

export const DEFAULT_LIMITS: ChatLimits = { min: 3, max: 20, change_days: 7 };
export const DEFAULT_POLL_S = 10;
export const MESSAGE_REPORT_REASONS = ['spam', 'insult', 'inappropriate', 'impersonation', 'other'] as const;

const num = (x: unknown, fallback: number) => (typeof x === 'number' && Number.isFinite(x) ? x : fallback);

export function readFeed(reply: Record<string, unknown>): ChatFeed {
  return {
    messages: Array.isArray(reply['messages']) ? (reply['messages'] as ChatMessage[]) : [],
    templates: Array.isArray(reply['templates']) ? (reply['templates'] as ChatTemplate[]) : [],
    profile: (reply['profile'] as ChatProfile | null | undefined) ?? null,
    next_post_in: num(reply['next_post_in'], 0),
    poll: num(reply['poll'], DEFAULT_POLL_S) > 0 ? num(reply['poll'], DEFAULT_POLL_S) : DEFAULT_POLL_S,
  };
}

export function readLimits(x: unknown): ChatLimits {
  const l = (typeof x === 'object' && x !== null ? x : {}) as Record<string, unknown>;
  return { min: num(l['min'], 3), max: num(l['max'], 20), change_days: num(l['change_days'], 7) };
}

/** A lounge text in English for an English interface, else in French. */
export const chatText = (text: ChatText | null | undefined, lang: string): string =>
  (lang === 'en' ? text?.en || text?.fr : text?.fr) ?? '';

/** `all`, `general` (no game) or a game id. */
export function filterMessages(messages: readonly ChatMessage[], filter: string): ChatMessage[] {
  if (filter === 'all') return [...messages];
  if (filter === 'general') return messages.filter((m) => !m.game_id);
  return messages.filter((m) => m.game_id === filter);
}

/** The chosen template: the one with the code, else the first. */
export function chosenTemplate(templates: readonly ChatTemplate[], code: string | null): ChatTemplate | null {
  return templates.find((t) => t.code === code) ?? templates[0] ?? null;
}

export const gameModeOf = (template: ChatTemplate | null): GameMode => template?.game ?? 'optional';

/** Seconds left of a cool-down of `start` seconds begun at `startedAt` (ms). */
export function coolDownLeft(start: number, startedAt: number, now: number): number {
  return Math.max(0, start - Math.floor((now - startedAt) / 1000));
}

/** The catalogue's games by title in the page's language. */
export function gameChoices(games: readonly CatalogGame[], lang: string): { id: string; title: string }[] {
  return games
    .map((g) => ({ id: g.id, title: localizedString(g.title, lang) || g.id }))
    .sort((a, b) => a.title.localeCompare(b.title, lang));
}
