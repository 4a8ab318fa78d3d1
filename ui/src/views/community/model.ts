// Readers over the community object: the game's statistics, the player's own
// marks, and the fixed lists of the forms.
import { useCallback } from 'react';
import { appStore, type AppState } from '../../core/appState';
import type { Locale } from '../../core/i18n';
import { shallowEqual, useStore } from '../../core/store';
import type { CommunityView } from '../../core/types';

export interface Enabled {
  ratings: boolean;
  reviews: boolean;
  feedback: boolean;
}

export interface GameStats {
  average: number | null;
  count: number;
  distribution: number[];
  reviews: number | null;
}

export interface MyReview {
  id: number;
  at: string;
}

type Community = CommunityView | null | undefined;

const record = (x: unknown): Record<string, unknown> =>
  typeof x === 'object' && x !== null && !Array.isArray(x) ? (x as Record<string, unknown>) : {};

const finite = (x: unknown): number | null => (typeof x === 'number' && Number.isFinite(x) ? x : null);

export function enabledOf(community: Community): Enabled {
  if (!community || community.available !== true) return { ratings: false, reviews: false, feedback: false };
  const e = record(community.enabled);
  return { ratings: e['ratings'] === true, reviews: e['reviews'] === true, feedback: e['feedback'] === true };
}

/** The game's statistics while ratings are on; a game without an entry has none counted. */
export function gameStats(community: Community, gameId: string): GameStats | null {
  if (!enabledOf(community).ratings) return null;
  const entry = record(record(community?.games)[gameId]);
  const raw = Array.isArray(entry['distribution']) ? (entry['distribution'] as unknown[]) : [];
  const distribution = Array.from({ length: 6 }, (_, i) => finite(raw[i]) ?? 0);
  return {
    average: finite(entry['average']),
    count: finite(entry['count']) ?? 0,
    distribution,
    reviews: finite(entry['reviews']),
  };
}

/** Each score's share of the ratings (negative counts taken as 0); all 0 without ratings. */
export function distributionShares(distribution: readonly number[]): number[] {
  const counts = distribution.map((n) => Math.max(0, n));
  const sum = counts.reduce((a, b) => a + b, 0);
  return counts.map((n) => (sum > 0 ? n / sum : 0));
}

const mine = (community: Community) => record(community?.mine);

export function myRating(community: Community, gameId: string): number | null {
  return finite(record(mine(community)['ratings'])[gameId]);
}

export function hasPlayed(community: Community, gameId: string): boolean {
  const played = mine(community)['played'];
  return Array.isArray(played) && played.includes(gameId);
}

export function myReview(community: Community, gameId: string): MyReview | null {
  const entry = record(record(mine(community)['reviews'])[gameId]);
  const id = finite(entry['id']);
  return id === null ? null : { id, at: typeof entry['at'] === 'string' ? entry['at'] : '' };
}

export function hasReported(community: Community, reviewId: number): boolean {
  const reported = mine(community)['reported'];
  return Array.isArray(reported) && reported.includes(reviewId);
}

export function myNickname(community: Community): string {
  const nickname = mine(community)['nickname'];
  return typeof nickname === 'string' ? nickname : '';
}

export function deviceOf(community: Community): 'windows' | 'linux' | 'steamdeck' {
  const device = community?.['device'];
  return device === 'linux' || device === 'steamdeck' || device === 'windows' ? device : 'windows';
}

/** The name of a score 0..5 (the empty text for anything else). */
export function scoreName(t: Locale, score: number | null): string {
  if (score === null) return '';
  const labels: readonly string[] = t.community.labels;
  return labels[Math.round(score)] ?? '';
}

export const REVIEW_REPORT_REASONS = ['spam', 'insult', 'inappropriate', 'impersonation', 'personal_data', 'other'] as const;
export const PLATFORMS = ['windows', 'linux', 'steamdeck'] as const;
export const PLAYTIMES = ['lt1h', '1to5h', '5to20h', 'gt20h'] as const;

export type FeedbackKind = 'bug' | 'suggestion';

export const FEEDBACK_CATEGORIES: Record<FeedbackKind, readonly string[]> = {
  bug: ['game_bug', 'launcher_bug', 'download', 'install', 'launch', 'controller', 'multiplayer', 'performance', 'other'],
  suggestion: ['improvement', 'feature', 'new_game', 'other'],
};

export function defaultCategory(kind: FeedbackKind, withGame: boolean): string {
  if (kind === 'suggestion') return 'improvement';
  return withGame ? 'game_bug' : 'launcher_bug';
}

/** The category after switching kind: kept when the new kind has it, else that kind's default. */
export function categoryForKind(category: string, kind: FeedbackKind, withGame: boolean): string {
  return FEEDBACK_CATEGORIES[kind].includes(category) ? category : defaultCategory(kind, withGame);
}

export const TECH_ROWS = ['launcher_version', 'game_version', 'os', 'os_version', 'arch', 'channel'] as const;

/** The technical rows that have a value, in their fixed order. */
export function techRows(tech: Record<string, unknown> | null): { key: (typeof TECH_ROWS)[number]; value: string }[] {
  if (!tech) return [];
  return TECH_ROWS.flatMap((key) => {
    const value = tech[key];
    return typeof value === 'string' && value !== '' ? [{ key, value }] : [];
  });
}

const selectCommunity = (s: AppState) => s.community;
const selectOnline = (s: AppState) => s.net.online;

export const useCommunity = () => useStore(appStore, selectCommunity);
export const useOnline = () => useStore(appStore, selectOnline);

export function useGameStats(gameId: string): GameStats | null {
  const select = useCallback((s: AppState) => gameStats(s.community, gameId), [gameId]);
  return useStore(appStore, select, (a, b) => a === b || (!!a && !!b && shallowEqual({ ...a, distribution: a.distribution.join() }, { ...b, distribution: b.distribution.join() })));
}
