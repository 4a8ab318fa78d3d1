// Simulated community service: ratings, reviews and their reports, feedback
// and creators' pages, with the service's refusal codes.

import type { SimContext } from './context';
import { DAY_MS, argGameId, catalogGame, refuse } from './context';
import { fnv1a32, isoSeconds } from './random';
import type { ServiceReply } from './types';

export interface CommunityState {
  distributions: Record<string, number[]>;
  reviewCounts: Record<string, number>;
  ratings: Record<string, number>;
  reviews: Record<string, { id: number; at: string }>;
  reported: number[];
  played: string[];
  nickname: string | null;
  /** Page 1 of a game's reviews, as last read online. */
  firstPages: Record<string, { page: unknown; at: string }>;
  feedbackCount: number;
  nextReviewId: number;
}

export const PAGE_SIZE = 20;
const REPORT_REASONS = ['spam', 'insult', 'inappropriate', 'impersonation', 'personal_data', 'other'];
const RESERVED_NICKNAME = /^(korvendil|admin|modérat|moderat)/i;

export function initialCommunity(ctx: SimContext): CommunityState {
  const d = ctx.data;
  const distributions: Record<string, number[]> = {};
  for (const [id, counts] of Object.entries(d.DEMO_DISTRIBUTIONS)) distributions[id] = [...counts];
  return {
    distributions,
    reviewCounts: { ...d.DEMO_REVIEW_COUNTS },
    ratings: {},
    reviews: {},
    reported: [],
    played: [...ctx.state.installed.values()].filter((i) => i.last_played_at !== null).map((i) => i.game_id).sort(),
    nickname: null,
    firstPages: {},
    feedbackCount: 42,
    nextReviewId: 900_001,
  };
}

export function failure(code: string, fields: Record<string, string> = {}, message = ''): ServiceReply {
  return { ok: false, error: { code, message, fields } };
}

function enabled(ctx: SimContext) {
  const on = ctx.opts.community === 'on';
  return { ratings: on, reviews: on, feedback: on, creators: on };
}

function average(counts: readonly number[]): number | null {
  const n = counts.reduce((a, b) => a + b, 0);
  if (n === 0) return null;
  const sum = counts.reduce((acc, c, score) => acc + c * score, 0);
  return Math.round((100 * sum) / n) / 100;
}

interface GameStats {
  average: number | null;
  count: number;
  distribution: number[] | null;
  reviews: number | null;
}

function statsOf(ctx: SimContext): Record<string, GameStats> {
  const c = ctx.state.community;
  const ids = [...new Set([...Object.keys(c.distributions), ...Object.keys(c.reviewCounts)])].sort();
  const games: Record<string, GameStats> = {};
  for (const id of ids) {
    const distribution = c.distributions[id] ?? null;
    games[id] = {
      average: distribution ? average(distribution) : null,
      count: distribution ? distribution.reduce((a, b) => a + b, 0) : 0,
      distribution: distribution ? [...distribution] : null,
      reviews: c.reviewCounts[id] ?? null,
    };
  }
  return games;
}

function byScore(list: [string, number][]): string[] {
  return list.sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).map(([id]) => id);
}

function rankings(ctx: SimContext, games: Record<string, GameStats>) {
  const rated = Object.entries(games).filter(([, g]) => g.count > 0);
  const score = (g: GameStats) => (5 * 2.5 + (g.average ?? 0) * g.count) / (5 + g.count);
  const topRated = byScore(rated.map(([id, g]) => [id, score(g)]));
  const stat = (id: string) => games[id] as GameStats;
  const now = ctx.clock.now();
  const publishedRecently = (id: string) => {
    const at = catalogGame(ctx, id)?.published_at;
    return at !== undefined && now - Date.parse(at) < 120 * DAY_MS;
  };
  return {
    top_rated: topRated,
    most_rated: byScore(rated.map(([id, g]) => [id, g.count])),
    favorites: topRated.filter((id) => stat(id).count >= 5 && (stat(id).average ?? 0) >= 4),
    new_top_rated: topRated.filter(publishedRecently),
    popular: byScore(rated.map(([id, g]) => [id, (g.reviews ?? 0) + g.count / 4])),
    most_played: [...ctx.data.DEMO_MOST_PLAYED],
    method: { prior_weight: 5, prior_mean: 2.5, favorites_min_votes: 5 },
  };
}

export function communityView(ctx: SimContext): unknown {
  const c = ctx.state.community;
  const flags = enabled(ctx);
  const available = ctx.opts.community !== 'off';
  const games = flags.ratings ? statsOf(ctx) : {};
  const sorted = <T>(o: Record<string, T>) => Object.fromEntries(Object.entries(o).sort(([a], [b]) => (a < b ? -1 : 1)));
  return {
    available,
    enabled: flags,
    generated_at: available ? ctx.state.catalog?.generated_at ?? isoSeconds(ctx.clock.now()) : null,
    games,
    rankings: flags.ratings ? rankings(ctx, games) : null,
    mine: { ratings: sorted(c.ratings), reviews: sorted(c.reviews), reported: [...c.reported], played: [...c.played], nickname: c.nickname },
    device: 'linux',
  };
}

function changed(ctx: SimContext): ServiceReply {
  const community = communityView(ctx);
  ctx.emit('community-updated', community);
  return { ok: true, community };
}

/** A launched game counts as played. */
export function markPlayed(ctx: SimContext, id: string): void {
  const c = ctx.state.community;
  if (c.played.includes(id)) return;
  c.played.push(id);
  ctx.emit('community-updated', communityView(ctx));
}

function moveRating(c: CommunityState, id: string, from: number | undefined, to: number | undefined): void {
  const counts = c.distributions[id] ?? [0, 0, 0, 0, 0, 0];
  if (from !== undefined) counts[from] = Math.max(0, (counts[from] ?? 0) - 1);
  if (to !== undefined) counts[to] = (counts[to] ?? 0) + 1;
  c.distributions[id] = counts;
}

export async function rateGame(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  const id = argGameId(args);
  const raw = args['score'];
  const score = raw === undefined || raw === null ? undefined : raw;
  if (score !== undefined && (typeof score !== 'number' || !Number.isInteger(score) || score < 0 || score > 5))
    refuse('unknown', 'note invalide (0 à 5)');
  await ctx.wait(2);
  const c = ctx.state.community;
  if (!enabled(ctx).ratings) return failure('disabled');
  if (score !== undefined && !c.played.includes(id)) return failure('play_first');
  if (!ctx.state.net.online) return failure('network');
  moveRating(c, id, c.ratings[id], score);
  if (score === undefined) delete c.ratings[id];
  else c.ratings[id] = score;
  return changed(ctx);
}

function reviewEntry(ctx: SimContext, id: string, i: number) {
  const pool = ctx.data.DEMO_REVIEWS;
  const r = pool[(fnv1a32(id) + i) % pool.length] as (typeof pool)[number];
  const publishedAt = isoSeconds(ctx.state.startedAt - (i * 2 + 1) * DAY_MS);
  return {
    id: (fnv1a32(id) % 10_000) * 1000 + i + 1,
    nickname: r.nickname,
    rating: r.rating,
    body: r.body,
    language: r.language,
    experience: r.experience ? { ...r.experience } : null,
    published_at: publishedAt,
    reply: r.reply ? { as: r.reply.as, author: r.reply.author, body: r.reply.body, at: publishedAt } : null,
  };
}

export async function getReviews(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  const id = argGameId(args);
  await ctx.wait(3);
  const c = ctx.state.community;
  if (!enabled(ctx).reviews) return failure('disabled');
  const asked = typeof args['page'] === 'number' && args['page'] > 0 ? Math.floor(args['page']) : 1;
  if (!ctx.state.net.online) {
    const cached = asked === 1 ? c.firstPages[id] : undefined;
    return cached ? { ok: true, page: cached.page, cached_at: cached.at } : failure('network');
  }
  const total = c.reviewCounts[id] ?? 0;
  const pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const page = Math.min(asked, pages);
  const first = (page - 1) * PAGE_SIZE;
  const reviews = Array.from({ length: Math.max(0, Math.min(PAGE_SIZE, total - first)) }, (_, k) => reviewEntry(ctx, id, first + k));
  const result = { reviews, total, page, pages };
  if (page === 1) c.firstPages[id] = { page: result, at: isoSeconds(ctx.clock.now()) };
  return { ok: true, page: result, cached_at: null };
}

export async function submitReview(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  const id = argGameId(args);
  await ctx.wait(3);
  const c = ctx.state.community;
  if (!enabled(ctx).reviews) return failure('disabled');
  if (!c.played.includes(id)) return failure('play_first');
  const review = (typeof args['review'] === 'object' && args['review'] !== null ? args['review'] : {}) as Record<string, unknown>;
  const nickname = typeof review['nickname'] === 'string' ? review['nickname'].trim() : '';
  const body = typeof review['body'] === 'string' ? review['body'].trim() : '';
  const problems = ctx.checkReview({ nickname, body });
  const fields: Record<string, string> = {};
  for (const field of Object.keys(problems)) fields[field] = '';
  if (Object.keys(fields).length > 0) return failure('invalid', fields);
  if (RESERVED_NICKNAME.test(nickname)) return failure('invalid', { nickname: 'Ce pseudonyme est réservé.' });
  if (!ctx.state.net.online) return failure('network');
  if (c.reviews[id]) return failure('review_exists');
  c.reviews[id] = { id: c.nextReviewId, at: isoSeconds(ctx.clock.now()) };
  c.nextReviewId += 1;
  c.nickname = nickname;
  return changed(ctx);
}

export async function withdrawReview(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  const id = argGameId(args);
  await ctx.wait(2);
  const c = ctx.state.community;
  if (!ctx.state.net.online) return failure('network');
  delete c.reviews[id];
  if (args['remove_rating'] === true && c.ratings[id] !== undefined) {
    moveRating(c, id, c.ratings[id], undefined);
    delete c.ratings[id];
  }
  return changed(ctx);
}

export async function reportReview(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  const reviewId = args['review_id'];
  if (typeof reviewId !== 'number' || !Number.isInteger(reviewId) || reviewId < 1 || reviewId > 1e12) refuse('unknown', 'avis inconnu');
  await ctx.wait(2);
  const c = ctx.state.community;
  if (!enabled(ctx).reviews) return failure('disabled');
  const reason = args['reason'];
  if (typeof reason !== 'string' || !REPORT_REASONS.includes(reason)) return failure('invalid', { reason: '' });
  const details = typeof args['details'] === 'string' ? args['details'].trim() : '';
  if (reason === 'other' && details === '') return failure('invalid', { details: '' });
  if (!ctx.state.net.online) return failure('network');
  if (!c.reported.includes(reviewId)) c.reported.push(reviewId);
  return changed(ctx);
}

export async function sendFeedback(ctx: SimContext): Promise<ServiceReply> {
  await ctx.wait(3);
  const c = ctx.state.community;
  if (!enabled(ctx).feedback) return failure('disabled');
  if (!ctx.state.net.online) return failure('network');
  const reference = `KV-${String(c.feedbackCount).padStart(5, '0')}`;
  c.feedbackCount += 1;
  ctx.logAction(`retour envoyé ${reference}`);
  return { ok: true, reference };
}

export function feedbackTech(ctx: SimContext, args: Record<string, unknown>): unknown {
  const id = args['game_id'];
  const installed = typeof id === 'string' ? ctx.state.installed.get(id) : undefined;
  return {
    launcher_version: ctx.state.updater.current_version,
    os: 'linux',
    os_version: 'linux-debian',
    arch: 'x64',
    channel: 'linux-appimage',
    ...(installed ? { game_version: installed.version } : {}),
  };
}

function slugOf(args: Record<string, unknown>): string {
  const slug = args['slug'];
  if (typeof slug !== 'string' || !/^[a-z0-9](?:[a-z0-9-]{0,46}[a-z0-9])?$/.test(slug)) refuse('unknown', 'créateur inconnu');
  return slug;
}

export async function getCreator(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  const slug = slugOf(args);
  await ctx.wait(2);
  if (!ctx.state.net.online) return failure('network');
  const creator = ctx.data.DEMO_CREATORS.find((x) => x.slug === slug);
  if (!creator || ctx.opts.community !== 'on') return failure('not_found');
  const games = (ctx.state.catalog?.games ?? []).filter((g) => g.creators.some((x) => x.slug === slug)).map((g) => g.id);
  const avatar = ctx.data.creatorAvatar(slug);
  return {
    ok: true,
    creator: {
      slug,
      name: creator.name,
      kind: creator.kind,
      real_name: creator.realName,
      bio: creator.bio ? { fr: creator.bio.fr, en: creator.bio.en } : null,
      avatar: avatar ? { url: avatar, width: 320, height: 320 } : null,
      links: creator.links.map((l, index) => ({ index, kind: l.kind, host: l.host })),
      games,
    },
  };
}

export function openCreatorLink(ctx: SimContext, args: Record<string, unknown>): null {
  const creator = ctx.data.DEMO_CREATORS.find((x) => x.slug === args['slug']);
  const index = args['index'];
  const link = creator && typeof index === 'number' ? creator.links[index] : undefined;
  if (!creator || !link) refuse('unknown', 'aucun lien pour ce créateur');
  ctx.logAction(`lien ${link.kind} de ${creator.name} (${link.host})`);
  return null;
}
