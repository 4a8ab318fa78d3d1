import { describe, expect, it } from 'vitest';
import { en } from '../core/locales/en';
import { fr } from '../core/locales/fr';
import type { SimHarness } from './harness';
import { startSim } from './harness';
import type { CreateMockOptions } from './mock';
import type { PresenceValue } from './types';

interface Failed {
  ok: false;
  error: { code: string; message: string; fields: Record<string, string> };
}
interface Community {
  available: boolean;
  enabled: Record<string, boolean>;
  games: Record<string, { average: number | null; count: number; distribution: number[] | null; reviews: number | null }>;
  rankings: Record<string, unknown> | null;
  mine: { ratings: Record<string, number>; reviews: Record<string, { id: number; at: string }>; reported: number[]; played: string[]; nickname: string | null };
}

const REVIEW = { nickname: 'Brume', body: 'Une très belle aventure, calme et lumineuse.', language: 'fr' };

/** The page's form check, as the views apply it, reduced to the two rules these cases need. */
const checkReview = (r: { nickname: string; body: string }) => ({
  ...(r.nickname.length < 2 ? { nickname: 'nickname_short' } : {}),
  ...(r.body.length < 10 ? { body: 'body_short' } : {}),
});

async function sim(options: CreateMockOptions = {}): Promise<SimHarness> {
  return startSim({ checkReview, ...options });
}

async function offline(h: SimHarness): Promise<void> {
  h.ipc.controls.setOnline(false);
}

async function withProfile(h: SimHarness): Promise<void> {
  await h.call('chat_set_pseudonym', { pseudonym: 'Brume_42' });
}

async function othersMessage(h: SimHarness): Promise<string> {
  const feed = await h.call<{ messages: { id: string; mine: boolean }[] }>('chat_feed');
  const m = feed.messages.find((x) => !x.mine);
  if (!m) throw new Error('no message');
  return m.id;
}

type Case = [string, CreateMockOptions, (h: SimHarness) => Promise<void>, string, Record<string, unknown>, string];

const noop = async () => undefined;

// Every refusal code the simulated services can answer, each with a way to reach it.
const REFUSALS: Case[] = [
  ['rating switched off', { community: 'closed' }, noop, 'rate_game', { game_id: 'lanterne-des-brumes', score: 4 }, 'disabled'],
  ['rating a game never played', {}, noop, 'rate_game', { game_id: 'jardin-de-verre', score: 4 }, 'play_first'],
  ['rating offline', {}, offline, 'rate_game', { game_id: 'lanterne-des-brumes', score: 4 }, 'network'],
  ['reviews switched off', { community: 'off' }, noop, 'get_reviews', { game_id: 'lanterne-des-brumes' }, 'disabled'],
  ['a review page never read, offline', {}, offline, 'get_reviews', { game_id: 'lanterne-des-brumes' }, 'network'],
  ['a review of a game never played', {}, noop, 'submit_review', { game_id: 'jardin-de-verre', review: REVIEW }, 'play_first'],
  ['a short review', {}, noop, 'submit_review', { game_id: 'lanterne-des-brumes', review: { ...REVIEW, body: 'Court' } }, 'invalid'],
  [
    'a second review',
    {},
    async (h) => void (await h.call('submit_review', { game_id: 'lanterne-des-brumes', review: REVIEW })),
    'submit_review',
    { game_id: 'lanterne-des-brumes', review: REVIEW },
    'review_exists',
  ],
  ['a withdrawal offline', {}, offline, 'withdraw_review', { game_id: 'lanterne-des-brumes' }, 'network'],
  ['a report without details for other', {}, noop, 'report_review', { review_id: 5, reason: 'other', details: '  ' }, 'invalid'],
  ['feedback switched off', { community: 'closed' }, noop, 'send_feedback', { feedback: {} }, 'disabled'],
  ['an unknown creator', {}, noop, 'get_creator', { slug: 'personne' }, 'not_found'],
  ['a creator page with the community closed', { community: 'closed' }, noop, 'get_creator', { slug: 'pixelotte' }, 'not_found'],
  ['the lounge off', { live: 'off' }, noop, 'chat_feed', {}, 'not_found'],
  ['the lounge closed', { live: 'closed' }, noop, 'chat_feed', {}, 'chat_disabled'],
  ['the lounge hidden', { live: 'hidden' }, noop, 'chat_post', { template: 'bonjour' }, 'chat_disabled'],
  ['the lounge offline', {}, offline, 'chat_blocks', {}, 'network'],
  ['profiles off', { live: 'off' }, noop, 'chat_me', {}, 'not_found'],
  ['a post without a profile', {}, noop, 'chat_post', { template: 'bonjour' }, 'profile_required'],
  ['a post of an unknown template', {}, withProfile, 'chat_post', { template: 'inconnu' }, 'invalid'],
  ['a post during the cool-down', {}, async (h) => {
    await withProfile(h);
    await h.call('chat_post', { template: 'bonjour' });
  }, 'chat_post', { template: 'bien_joue' }, 'rate_limited'],
  ['the same post twice', {}, async (h) => {
    await withProfile(h);
    await h.call('chat_post', { template: 'bonjour' });
    await h.run(21_000);
  }, 'chat_post', { template: 'bonjour' }, 'duplicate_message'],
  ['reporting one’s own message', {}, async (h) => {
    await withProfile(h);
    await h.call('chat_post', { template: 'bonjour' });
  }, 'chat_report', { message_id: 'own', reason: 'spam' }, 'own_message'],
  ['blocking a message that is gone', {}, noop, 'chat_block', { message_id: 'f'.repeat(32) }, 'not_found'],
  ['a pseudonym made of look-alikes of a reserved word', {}, noop, 'chat_set_pseudonym', { pseudonym: 'Adm1n' }, 'invalid'],
  ['a rename before the wait is over', {}, async (h) => {
    await withProfile(h);
    await h.call('chat_set_pseudonym', { pseudonym: 'Autre_Nom' });
  }, 'chat_set_pseudonym', { pseudonym: 'Troisieme' }, 'rate_limited'],
];

describe('refusals of the simulated services', () => {
  it.each(REFUSALS)('%s', async (_name, options, setup, command, args, code) => {
    const h = await sim(options);
    await setup(h);
    let callArgs = args;
    if (args['message_id'] === 'own') {
      const feed = await h.call<{ messages: { id: string; mine: boolean }[] }>('chat_feed');
      callArgs = { ...args, message_id: feed.messages.find((m) => m.mine)?.id };
    }
    const reply = await h.call<Failed>(command, callArgs);
    expect(reply.ok).toBe(false);
    expect(reply.error.code).toBe(code);
    expect(typeof reply.error.message).toBe('string');
  });

  it('every code has its text in French and in English', () => {
    const codes = new Set([...REFUSALS.map((c) => c[5]), 'profile_sanctioned', 'pseudonym_locked']);
    const frTexts = fr.community.error as Record<string, string>;
    const enTexts = en.community.error as Record<string, string>;
    for (const code of codes) {
      expect(frTexts[code], code).toMatch(/\S/);
      expect(enTexts[code], code).toMatch(/\S/);
      expect(enTexts[code], code).not.toBe(frTexts[code]);
    }
  });

  it.each([
    ['suspended', false, 'chat_post', { template: 'bonjour' }, 'profile_sanctioned'],
    ['banned', false, 'chat_delete_profile', {}, 'profile_sanctioned'],
    ['banned', false, 'chat_set_pseudonym', { pseudonym: 'Autre' }, 'profile_sanctioned'],
    ['active', true, 'chat_set_pseudonym', { pseudonym: 'Autre' }, 'pseudonym_locked'],
  ] as const)('a %s profile (locked %s) refuses %s with %s', async (status, locked, command, args, code) => {
    const h = await sim();
    await withProfile(h);
    h.ipc.controls.sanctionProfile(status, locked);
    const me = await h.call<{ profile: { status: string; locked: boolean } }>('chat_me');
    expect([me.profile.status, me.profile.locked]).toEqual([status, locked]);
    expect((await h.call<Failed>(command, args)).error.code).toBe(code);
  });
});

describe('community', () => {
  it('rating needs a launch first; then the distribution and the event follow the score', async () => {
    const h = await sim();
    expect((await h.call<Failed>('rate_game', { game_id: 'jardin-de-verre', score: 5 })).error.code).toBe('play_first');
    await h.call('install_game', { game_id: 'jardin-de-verre' });
    h.ipc.controls.setSpeed(12);
    await h.run(5000);
    await h.call('launch_game', { game_id: 'jardin-de-verre' });
    const played = h.sent('community-updated').at(-1) as Community;
    expect(played.mine.played).toContain('jardin-de-verre');

    const rated = await h.call<{ ok: true; community: Community }>('rate_game', { game_id: 'jardin-de-verre', score: 0 });
    expect(rated.community.mine.ratings).toEqual({ 'jardin-de-verre': 0 });
    expect(rated.community.games['jardin-de-verre']?.distribution).toEqual([1, 0, 0, 1, 2, 3]);
    const changed = await h.call<{ community: Community }>('rate_game', { game_id: 'jardin-de-verre', score: 3 });
    expect(changed.community.games['jardin-de-verre']?.distribution).toEqual([0, 0, 0, 2, 2, 3]);
    expect(changed.community.games['jardin-de-verre']?.average).toBe(4.14);
    const removed = await h.call<{ community: Community }>('rate_game', { game_id: 'jardin-de-verre', score: null });
    expect(removed.community.mine.ratings).toEqual({});
    expect(h.sent('community-updated').at(-1)).toEqual(removed.community);
  });

  it('rankings follow the prior-weighted score and the fixed most-played order', async () => {
    const h = await sim();
    const c = (await h.call<{ community: Community }>('bootstrap')).community;
    const r = c.rankings as Record<string, string[]>;
    expect(r['top_rated']?.slice(0, 2)).toEqual(['lanterne-des-brumes', 'duel-a-midi']);
    expect(r['most_rated']?.slice(0, 2)).toEqual(['lanterne-des-brumes', 'orbite-cassee']);
    expect(r['favorites']).not.toContain('carreaux-perdus');
    expect(r['new_top_rated']).not.toContain('duel-a-midi');
    expect(r['most_played']?.[0]).toBe('coucher-de-pixels');
    expect(r['method']).toEqual({ prior_weight: 5, prior_mean: 2.5, favorites_min_votes: 5 });
    expect(c.games['lanterne-des-brumes']).toEqual({ average: 4.33, count: 64, distribution: [0, 1, 2, 6, 21, 34], reviews: 47 });
  });

  it.each([
    ['on', true, true],
    ['closed', true, false],
    ['off', false, false],
  ] as const)('community %s: available %s, features %s', async (mode, available, features) => {
    const h = await sim({ community: mode });
    const c = (await h.call<{ community: Community }>('bootstrap')).community;
    expect(c.available).toBe(available);
    expect(Object.values(c.enabled).every((v) => v === features)).toBe(true);
    expect(c.rankings === null).toBe(!features);
    expect(Object.keys(c.games).length > 0).toBe(features);
  });

  it('a review page read online is answered offline with the time of that reading', async () => {
    const h = await sim();
    const online = await h.call<{ page: { total: number; pages: number; reviews: unknown[] }; cached_at: null }>('get_reviews', { game_id: 'lanterne-des-brumes' });
    expect([online.page.total, online.page.pages, online.page.reviews.length, online.cached_at]).toEqual([47, 3, 20, null]);
    const last = await h.call<{ page: { page: number; reviews: unknown[] } }>('get_reviews', { game_id: 'lanterne-des-brumes', page: 9 });
    expect([last.page.page, last.page.reviews.length]).toEqual([3, 7]);
    const readAt = '2026-06-01T12:00:00Z';
    await h.run(60_000);
    h.ipc.controls.setOnline(false);
    const cached = await h.call<{ ok: true; page: unknown; cached_at: string }>('get_reviews', { game_id: 'lanterne-des-brumes' });
    expect(cached.cached_at).toBe(readAt);
    expect(cached.page).toEqual(online.page);
    expect((await h.call<Failed>('get_reviews', { game_id: 'lanterne-des-brumes', page: 2 })).error.code).toBe('network');
  });

  it('a review is recorded as pending with the nickname; withdrawing can take the rating too', async () => {
    const h = await sim();
    await h.call('rate_game', { game_id: 'lanterne-des-brumes', score: 4 });
    const sent = await h.call<{ community: Community }>('submit_review', { game_id: 'lanterne-des-brumes', review: REVIEW });
    expect(sent.community.mine.nickname).toBe('Brume');
    expect(sent.community.mine.reviews['lanterne-des-brumes']?.at).toBe('2026-06-01T12:00:00Z');
    const reserved = await h.call<Failed>('submit_review', { game_id: 'coucher-de-pixels', review: { ...REVIEW, nickname: 'Modérateur Zed' } });
    expect(reserved.error.fields).toEqual({ nickname: 'Ce pseudonyme est réservé.' });
    const short = await h.call<Failed>('submit_review', { game_id: 'coucher-de-pixels', review: { nickname: 'B', body: 'court' } });
    expect(short.error.fields).toEqual({ nickname: '', body: '' });
    const withdrawn = await h.call<{ community: Community }>('withdraw_review', { game_id: 'lanterne-des-brumes', remove_rating: true });
    expect([withdrawn.community.mine.reviews, withdrawn.community.mine.ratings]).toEqual([{}, {}]);
    expect(withdrawn.community.games['lanterne-des-brumes']?.count).toBe(64);
  });

  it('reports are kept once; feedback references count from KV-00042', async () => {
    const h = await sim();
    await h.call('report_review', { review_id: 77, reason: 'spam', details: null });
    const again = await h.call<{ community: Community }>('report_review', { review_id: 77, reason: 'insult' });
    expect(again.community.mine.reported).toEqual([77]);
    expect(await h.call('send_feedback', { feedback: { kind: 'bug' } })).toEqual({ ok: true, reference: 'KV-00042' });
    expect(await h.call('send_feedback', { feedback: { kind: 'bug' } })).toEqual({ ok: true, reference: 'KV-00043' });
  });

  it('a creator page names its links by index, and only those open', async () => {
    const h = await sim();
    const reply = await h.call<{ creator: { links: { index: number; kind: string; host: string }[]; games: string[]; avatar: { url: string } } }>('get_creator', { slug: 'atelier-halbran' });
    expect(reply.creator.links.map((l) => [l.index, l.kind])).toEqual([[0, 'website'], [1, 'youtube'], [2, 'itch']]);
    expect(reply.creator.games).toEqual(['lanterne-des-brumes', 'carreaux-perdus', 'chateau-bancal', 'forets-sonores']);
    expect(reply.creator.avatar.url.startsWith('data:image/svg+xml')).toBe(true);
    expect(await h.call('open_creator_link', { slug: 'atelier-halbran', index: 2 })).toBeNull();
    expect(await h.refusal('open_creator_link', { slug: 'atelier-halbran', index: 3 })).toEqual({ code: 'unknown', message: 'aucun lien pour ce créateur' });
    expect(h.ipc.controls.getSnapshot().log[0]).toContain('halbran.itch.io');
  });
});

describe('news', () => {
  it('lists the demo items with their pictures, marks them read and refuses malformed ids', async () => {
    const h = await sim();
    const boot = await h.call<{ news: { items: { id: string; read: boolean; image: { shape: string } | null; action: { kind: string } }[]; unread: number; available: boolean } }>('bootstrap');
    expect([boot.news.items.length, boot.news.unread, boot.news.available]).toEqual([5, 3, true]);
    expect(boot.news.items.every((i) => i.image?.shape === 'wide')).toBe(true);
    const all = await h.call<{ unread: number }>('mark_news_read', { ids: [], all: true });
    expect(all.unread).toBe(0);
    expect(h.sent('news-updated').at(-1)).toEqual(all);
    expect(await h.refusal('mark_news_read', { ids: ['abc'] })).toEqual({ code: 'unknown', message: 'annonce inconnue' });
    const link = boot.news.items.find((i) => i.action.kind === 'link');
    expect(await h.call('open_news_link', { news_id: link?.id })).toBeNull();
    const details = boot.news.items.find((i) => i.action.kind === 'details');
    expect(await h.refusal('open_news_link', { news_id: details?.id })).toEqual({ code: 'unknown', message: 'aucun lien pour cette annonce' });
    expect(await h.refusal('track_news', { news_id: link?.id, action: 'VIEW' })).toEqual({ code: 'unknown', message: "mesure d'annonce invalide" });
  });

  it('read marks kept in a storage come back in the next simulation, and only there', async () => {
    const saved = new Map<string, string>();
    const storage = { getItem: (k: string) => saved.get(k) ?? null, setItem: (k: string, v: string) => void saved.set(k, v) };
    type News = { news: { items: { id: string; read: boolean }[]; unread: number } };
    const first = await sim({ storage });
    const before = (await first.call<News>('bootstrap')).news;
    const unread = before.items.filter((i) => !i.read).map((i) => i.id);
    expect(unread.length).toBeGreaterThan(1);
    await first.call('mark_news_read', { ids: [unread[0]] });

    const reloaded = (await (await sim({ storage })).call<News>('bootstrap')).news;
    expect(reloaded.unread).toBe(before.unread - 1);
    expect(reloaded.items.find((i) => i.id === unread[0])?.read).toBe(true);
    const fresh = (await (await sim()).call<News>('bootstrap')).news;
    expect(fresh.unread).toBe(before.unread);

    // A kept value that cannot be read gives the demo's own marks.
    for (const key of saved.keys()) saved.set(key, '{not json');
    expect((await (await sim({ storage })).call<News>('bootstrap')).news.unread).toBe(before.unread);
  });

  it('an event item disappears once it expires', async () => {
    const h = await sim();
    await h.run(5 * 86_400_000);
    const view = await h.call<{ items: { category: string }[] }>('refresh_news');
    expect(view.items.map((i) => i.category)).not.toContain('multiplayer_event');
  });
});

describe('presence and lounge', () => {
  it('counts players per game, adds running games and moves with the ticks', async () => {
    const h = await sim();
    const first = await h.call<PresenceValue>('get_presence');
    expect(first.counters).toEqual({ online: 24, playing: 7, games: { 'lanterne-des-brumes': 4, 'orbite-cassee': 2, 'jardin-de-verre': 1 } });
    await h.call('launch_game', { game_id: 'coucher-de-pixels' });
    const running = h.sent('presence-updated').at(-1) as PresenceValue;
    expect(running.counters?.games['coucher-de-pixels']).toBe(1);
    expect(running.counters?.playing).toBe(8);
    h.ipc.controls.tickPresence();
    const odd = h.sent('presence-updated').at(-1) as PresenceValue;
    expect([odd.counters?.games['lanterne-des-brumes'], odd.counters?.online]).toEqual([5, 17 + 9 + 1]);
    h.ipc.controls.tickPresence();
    const even = h.sent('presence-updated').at(-1) as PresenceValue;
    expect([even.counters?.games['lanterne-des-brumes'], even.counters?.online]).toEqual([4, 17 + 8 + 2]);
    h.ipc.controls.setOnline(false);
    expect((h.sent('presence-updated').at(-1) as PresenceValue).available).toBe(false);
  });

  it.each([
    ['on', true, true, true],
    ['closed', true, true, false],
    ['hidden', true, false, false],
    ['off', false, false, false],
  ] as const)('live %s: available %s, counters %s, lounge %s', async (mode, available, counters, chat) => {
    const h = await sim({ live: mode });
    const p = await h.call<PresenceValue>('get_presence');
    expect([p.available, p.counters !== null, p.chat, p.interval]).toEqual([available, counters, chat, 30]);
  });

  it('posts wait out the cool-down; blocking hides an author and lists the block once', async () => {
    const h = await sim();
    const empty = await h.call<{ profile: unknown; next_post_in: number; poll: number; free_text: boolean; templates: { game: string }[] }>('chat_feed');
    expect([empty.profile, empty.next_post_in, empty.poll, empty.free_text]).toEqual([null, 0, 10, false]);
    expect(empty.templates.filter((t) => t.game === 'required')).toHaveLength(1);
    await withProfile(h);
    expect(await h.call('chat_post', { template: 'je_recommande', game_id: 'lanterne-des-brumes' })).toEqual({ ok: true, next_post_in: 20 });
    await h.run(5000);
    expect((await h.call<{ next_post_in: number }>('chat_feed')).next_post_in).toBe(15);
    expect((await h.call<Failed>('chat_post', { template: 'je_recommande' })).error).toEqual({ code: 'invalid', message: '', fields: { game_id: '' } });

    const target = await othersMessage(h);
    const blocked = await h.call<{ blocks: { pseudonym: string }[] }>('chat_block', { message_id: target });
    expect(blocked.blocks.map((b) => b.pseudonym)).toEqual(['Lucioles']);
    expect((await h.call<{ blocks: unknown[] }>('chat_block', { message_id: target })).blocks).toHaveLength(1);
    const feed = await h.call<{ messages: { author: string }[] }>('chat_feed');
    expect(feed.messages.map((m) => m.author)).not.toContain('Lucioles');
    h.ipc.controls.chatOthersWrite();
    const after = await h.call<{ messages: { template: string; game_id: string | null }[] }>('chat_feed');
    expect(after.messages.at(-1)).toMatchObject({ template: 'je_recommande', game_id: 'lanterne-des-brumes' });
  });

  it('a first pseudonym can change at once; a rename waits seven days unless only case or accents change', async () => {
    const h = await sim();
    const first = await h.call<{ profile: { can_change_at: string | null } }>('chat_set_pseudonym', { pseudonym: '  Héloïse  ' });
    expect(first.profile).toEqual({ pseudonym: 'Héloïse', status: 'active', suspended_until: null, locked: false, can_change_at: null });
    const renamed = await h.call<{ profile: { can_change_at: string | null } }>('chat_set_pseudonym', { pseudonym: 'Brume' });
    expect(renamed.profile.can_change_at).toBe('2026-06-08T12:00:00Z');
    const recased = await h.call<{ profile: { pseudonym: string; can_change_at: string | null } }>('chat_set_pseudonym', { pseudonym: 'BRUMÉ' });
    expect([recased.profile.pseudonym, recased.profile.can_change_at]).toEqual(['BRUMÉ', '2026-06-08T12:00:00Z']);
    expect(await h.call('chat_delete_profile')).toEqual({ ok: true, profile: null });
  });
});
