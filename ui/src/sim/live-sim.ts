// Simulated presence figures and players' lounge.

import type { SimContext } from './context';
import { DAY_MS, catalogGame, gameIdValid } from './context';
import { failure } from './community-sim';
import { foldPseudonym, pseudonymProblem } from './pseudonym';
import { fnv1a32, isoSeconds } from './random';
import type { PresenceValue, ServiceReply } from './types';

export interface ChatProfile {
  pseudonym: string;
  status: 'active' | 'suspended' | 'banned';
  suspended_until: string | null;
  locked: boolean;
  can_change_at: string | null;
}

interface LoungeMessage {
  id: string;
  author: string;
  mine: boolean;
  template: string;
  game_id: string | null;
  atMs: number;
}

export interface LiveState {
  tick: number;
  lastPresence: string;
  profile: ChatProfile | null;
  messages: LoungeMessage[];
  hidden: Set<string>;
  blocks: { id: string; pseudonym: string; at: string }[];
  lastPostMs: number | null;
  idCount: number;
}

export const COOL_DOWN_S = 20;
const DUPLICATE_MS = 600_000;
const CHAT_REASONS = ['spam', 'insult', 'inappropriate', 'impersonation', 'other'];

function hex32(n: number): string {
  return [1, 2, 3, 4].map((salt) => fnv1a32(`salon#${n}#${salt}`).toString(16).padStart(8, '0')).join('');
}

function newId(ctx: SimContext): string {
  const live = ctx.state.live;
  live.idCount += 1;
  return hex32(live.idCount);
}

export function initialLive(): LiveState {
  return { tick: 0, lastPresence: '', profile: null, messages: [], hidden: new Set(), blocks: [], lastPostMs: null, idCount: 0 };
}

/** The demo lounge's first messages, about the catalogue's first games. */
export function seedLounge(ctx: SimContext): void {
  const live = ctx.state.live;
  const games = ctx.state.catalog?.games ?? [];
  const now = ctx.clock.now();
  for (const m of ctx.data.DEMO_MESSAGES) {
    const game = m.gameIndex === null ? undefined : games[m.gameIndex];
    live.messages.push({ id: newId(ctx), author: m.author, mine: false, template: m.template, game_id: game?.id ?? null, atMs: now - m.minutesAgo * 60_000 });
  }
}

// ---- Presence ------------------------------------------------------------------

export function presenceValue(ctx: SimContext): PresenceValue {
  const mode = ctx.opts.live;
  const s = ctx.state;
  if (mode === 'off' || !s.net.online) return { available: false, presence: false, counters: null, chat: false, profiles: false, interval: 30 };
  const games: Record<string, number> = {};
  const catalogGames = s.catalog?.games ?? [];
  [4, 2, 1].forEach((base, i) => {
    const g = catalogGames[i];
    if (g) games[g.id] = base + (i === 0 ? s.live.tick % 2 : 0);
  });
  for (const id of s.running.keys()) games[id] = (games[id] ?? 0) + 1;
  const playing = Object.values(games).reduce((a, b) => a + b, 0);
  return {
    available: true,
    presence: s.settings.usage_stats,
    counters: mode === 'hidden' ? null : { online: 17 + playing + (s.live.tick % 3), playing, games },
    chat: mode === 'on',
    profiles: true,
    interval: 30,
  };
}

/** Sends "presence-updated" when the figures changed. */
export function refreshPresence(ctx: SimContext): void {
  const value = presenceValue(ctx);
  const text = JSON.stringify(value);
  if (text === ctx.state.live.lastPresence) return;
  ctx.state.live.lastPresence = text;
  ctx.emit('presence-updated', value);
}

export function tickPresence(ctx: SimContext): void {
  ctx.state.live.tick += 1;
  refreshPresence(ctx);
}

// ---- Lounge ----------------------------------------------------------------------

function feedRefusal(ctx: SimContext): ServiceReply | null {
  if (!ctx.state.net.online) return failure('network');
  if (ctx.opts.live === 'off') return failure('not_found');
  if (ctx.opts.live !== 'on') return failure('chat_disabled');
  return null;
}

function profileRefusal(ctx: SimContext): ServiceReply | null {
  if (!ctx.state.net.online) return failure('network');
  if (ctx.opts.live === 'off') return failure('not_found');
  return null;
}

function templateOf(ctx: SimContext, code: unknown) {
  return ctx.data.DEMO_TEMPLATES.find((t) => t.code === code);
}

function messageJson(ctx: SimContext, m: LoungeMessage) {
  const template = templateOf(ctx, m.template);
  const fr = template?.text.fr ?? m.template;
  return { id: m.id, author: m.author, mine: m.mine, template: m.template, text: { fr, en: template?.text.en ?? fr }, game_id: m.game_id, at: isoSeconds(m.atMs) };
}

function nextPostIn(ctx: SimContext): number {
  const last = ctx.state.live.lastPostMs;
  if (!ctx.state.live.profile || last === null) return 0;
  return Math.max(0, Math.ceil(COOL_DOWN_S - (ctx.clock.now() - last) / 1000));
}

const LIMITS = { min: 3, max: 20, change_days: 7 };

export async function chatMe(ctx: SimContext): Promise<ServiceReply> {
  const refusal = profileRefusal(ctx);
  if (refusal) return refusal;
  return { ok: true, profiles: true, chat: ctx.opts.live === 'on', profile: ctx.state.live.profile, limits: { ...LIMITS } };
}

export async function chatSetPseudonym(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  const refusal = profileRefusal(ctx);
  if (refusal) return refusal;
  const live = ctx.state.live;
  const current = live.profile;
  if (current?.locked) return failure('pseudonym_locked');
  if (current && current.status !== 'active') return failure('profile_sanctioned');
  const pseudonym = typeof args['pseudonym'] === 'string' ? args['pseudonym'].trim() : '';
  const problem = pseudonymProblem(pseudonym, ctx.data.DEMO_AUTHORS);
  if (problem) return failure('invalid', { pseudonym: problem });
  const now = ctx.clock.now();
  const renamed = current !== null && foldPseudonym(current.pseudonym) !== foldPseudonym(pseudonym);
  if (renamed && current.can_change_at !== null && now < Date.parse(current.can_change_at)) return failure('rate_limited');
  live.profile = {
    pseudonym,
    status: 'active',
    suspended_until: null,
    locked: false,
    can_change_at: current === null ? null : renamed ? isoSeconds(now + 7 * DAY_MS) : current.can_change_at,
  };
  return { ok: true, profile: live.profile };
}

export async function chatDeleteProfile(ctx: SimContext): Promise<ServiceReply> {
  if (!ctx.state.net.online) return failure('network');
  const live = ctx.state.live;
  if (live.profile && live.profile.status !== 'active') return failure('profile_sanctioned');
  live.profile = null;
  return { ok: true, profile: null };
}

export async function chatFeed(ctx: SimContext): Promise<ServiceReply> {
  const refusal = feedRefusal(ctx);
  if (refusal) return refusal;
  const live = ctx.state.live;
  const blocked = new Set(live.blocks.map((b) => b.pseudonym));
  const visible = live.messages.filter((m) => !live.hidden.has(m.id) && (m.mine || !blocked.has(m.author))).slice(-50);
  return {
    ok: true,
    messages: visible.map((m) => messageJson(ctx, m)),
    templates: ctx.data.DEMO_TEMPLATES.map((t) => ({ code: t.code, text: { fr: t.text.fr, en: t.text.en ?? t.text.fr }, game: t.game })),
    profile: live.profile,
    next_post_in: nextPostIn(ctx),
    poll: 10,
    free_text: false,
  };
}

export async function chatPost(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  const refusal = feedRefusal(ctx);
  if (refusal) return refusal;
  const live = ctx.state.live;
  const profile = live.profile;
  if (!profile) return failure('profile_required');
  if (profile.status !== 'active') return failure('profile_sanctioned');
  const template = templateOf(ctx, args['template']);
  if (!template) return failure('invalid', { template: '' });
  const rawGame = args['game_id'];
  const gameId = rawGame === undefined || rawGame === null ? null : rawGame;
  const badGame =
    (template.game === 'required' && gameId === null) ||
    (template.game === 'none' && gameId !== null) ||
    (gameId !== null && (!gameIdValid(gameId) || !catalogGame(ctx, gameId)));
  if (badGame) return failure('invalid', { game_id: '' });
  if (nextPostIn(ctx) > 0) return failure('rate_limited');
  const now = ctx.clock.now();
  const repeated = live.messages.some((m) => m.mine && m.template === template.code && m.game_id === gameId && now - m.atMs < DUPLICATE_MS);
  if (repeated) return failure('duplicate_message');
  live.messages.push({ id: newId(ctx), author: profile.pseudonym, mine: true, template: template.code, game_id: gameId as string | null, atMs: now });
  live.lastPostMs = now;
  return { ok: true, next_post_in: COOL_DOWN_S };
}

function targetMessage(ctx: SimContext, id: unknown): LoungeMessage | ServiceReply {
  if (!ctx.state.net.online) return failure('network');
  if (typeof id !== 'string' || !/^[0-9a-f]{32}$/.test(id)) return failure('invalid');
  const m = ctx.state.live.messages.find((x) => x.id === id);
  if (!m) return failure('not_found');
  if (m.mine) return failure('own_message');
  return m;
}

export async function chatReport(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  if (ctx.state.net.online && !CHAT_REASONS.includes(String(args['reason']))) return failure('invalid');
  const m = targetMessage(ctx, args['message_id']);
  if ('ok' in m) return m;
  ctx.state.live.hidden.add(m.id);
  return { ok: true };
}

export async function chatBlock(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  const m = targetMessage(ctx, args['message_id']);
  if ('ok' in m) return m;
  const live = ctx.state.live;
  if (!live.blocks.some((b) => b.pseudonym === m.author)) live.blocks.unshift({ id: newId(ctx), pseudonym: m.author, at: isoSeconds(ctx.clock.now()) });
  return { ok: true, blocks: live.blocks.map((b) => ({ ...b })) };
}

export async function chatBlocks(ctx: SimContext): Promise<ServiceReply> {
  if (!ctx.state.net.online) return failure('network');
  return { ok: true, blocks: ctx.state.live.blocks.map((b) => ({ ...b })) };
}

export async function chatUnblock(ctx: SimContext, args: Record<string, unknown>): Promise<ServiceReply> {
  if (!ctx.state.net.online) return failure('network');
  const id = args['block_id'];
  if (typeof id !== 'string' || !/^[0-9a-f]{32}$/.test(id)) return failure('invalid');
  const live = ctx.state.live;
  live.blocks = live.blocks.filter((b) => b.id !== id);
  return { ok: true, blocks: live.blocks.map((b) => ({ ...b })) };
}

/** A demo author recommends the catalogue's first game. */
export function chatOthersWrite(ctx: SimContext): void {
  const live = ctx.state.live;
  const template = ctx.data.DEMO_TEMPLATES.find((t) => t.game === 'required');
  const game = ctx.state.catalog?.games[0];
  if (!template || !game) return;
  const author = ctx.data.DEMO_AUTHORS[live.idCount % ctx.data.DEMO_AUTHORS.length] ?? 'Lucioles';
  live.messages.push({ id: newId(ctx), author, mine: false, template: template.code, game_id: game.id, atMs: ctx.clock.now() });
  ctx.logAction(`${author} écrit dans le salon`);
}

/** Puts the player's lounge profile under a sanction or a moderators' lock (none without a profile). */
export function sanctionProfile(ctx: SimContext, status: ChatProfile['status'], locked: boolean): void {
  const profile = ctx.state.live.profile;
  if (!profile) return;
  ctx.state.live.profile = {
    ...profile,
    status,
    locked,
    suspended_until: status === 'suspended' ? isoSeconds(ctx.clock.now() + 3 * DAY_MS) : null,
  };
  ctx.logAction(`profil du salon : ${status}${locked ? ', verrouillé' : ''}`);
}
