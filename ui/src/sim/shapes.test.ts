// Every reply and event of the simulation has the launcher's own shape: the
// same members (no more, no fewer) with the same kinds of values.
import { describe, expect, it } from 'vitest';
import { COMMAND_NAMES } from '../core/ipc';
import { startSim } from './harness';
import { MOCK_COMMANDS } from './mock';

type Spec = null | string | Spec[] | { [key: string]: Spec } | ((v: unknown, path: string) => string[]);

const arrayOf =
  (item: Spec) =>
  (v: unknown, path: string): string[] =>
    Array.isArray(v) ? v.flatMap((x, i) => check(x, item, `${path}[${i}]`)) : [`${path}: not an array`];
const recordOf =
  (item: Spec) =>
  (v: unknown, path: string): string[] =>
    typeof v === 'object' && v !== null && !Array.isArray(v)
      ? Object.entries(v).flatMap(([k, x]) => check(x, item, `${path}.${k}`))
      : [`${path}: not an object`];

const KINDS = ['string', 'number', 'boolean', 'null', '?string', '?number'];

/** A kind ("string", "?string" for a text or null...), a list of alternatives or literals, an object, or a function. */
function check(value: unknown, spec: Spec, path = '$'): string[] {
  if (spec === null) return value === null ? [] : [`${path}: not null`];
  if (typeof spec === 'function') return spec(value, path);
  if (typeof spec === 'string') {
    if (spec.startsWith('?')) return value === null ? [] : check(value, spec.slice(1), path);
    if (spec === 'null') return value === null ? [] : [`${path}: not null`];
    if (spec === 'number') return typeof value === 'number' && Number.isFinite(value) ? [] : [`${path}: not a number`];
    return typeof value === spec ? [] : [`${path}: not a ${spec}`];
  }
  if (Array.isArray(spec)) {
    const matches = (alt: Spec) => (typeof alt === 'string' && !KINDS.includes(alt) ? value === alt : check(value, alt, path).length === 0);
    return spec.some(matches) ? [] : [`${path}: ${JSON.stringify(value)?.slice(0, 40)} matches no alternative`];
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return [`${path}: not an object`];
  const required = Object.keys(spec).filter((k) => !k.endsWith('?'));
  const optional = Object.keys(spec).filter((k) => k.endsWith('?')).map((k) => k.slice(0, -1));
  const keys = Object.keys(value);
  const problems = [
    ...required.filter((k) => !keys.includes(k)).map((k) => `${path}.${k}: missing`),
    ...keys.filter((k) => !required.includes(k) && !optional.includes(k)).map((k) => `${path}.${k}: not a member`),
  ];
  for (const k of keys) {
    const s = spec[k] ?? spec[`${k}?`];
    if (s !== undefined) problems.push(...check((value as Record<string, unknown>)[k], s, `${path}.${k}`));
  }
  return problems;
}

const TEXT = { fr: 'string', en: '?string' };
const IMAGE = { url: 'string', width: 'number', height: 'number' };
const INSTALLED = {
  game_id: 'string', release_id: 'string', version: 'string', revision: 'number',
  install_dir: 'string', size_bytes: 'number', installed_at: 'string', last_played_at: '?string',
};
const TASK = {
  game_id: 'string', release_id: 'string', version: 'string', kind: ['install', 'update', 'repair'],
  phase: ['queued', 'downloading', 'paused', 'verifying', 'installing', 'completed', 'failed', 'cancelled'],
  bytes_done: 'number', bytes_total: 'number', speed_bps: 'number', eta_seconds: '?number',
  error: ['null', { code: 'string', message: 'string' }], created_at: 'string', updated_at: 'string',
};
const STATES = ['unavailable', 'not_installed', 'queued', 'downloading', 'paused', 'verifying', 'installing', 'installed', 'running', 'update_available', 'broken', 'failed', 'revoked'];
const VIEW = { game_id: 'string', state: STATES, installed: ['null', INSTALLED], task: ['null', TASK] };
const GAME = {
  id: 'string', title: TEXT, short_description: TEXT, description: ['null', TEXT], categories: arrayOf('number'),
  poster: ['null', { small: IMAGE, large: IMAGE }],
  banner: ['null', { medium: IMAGE, large: IMAGE, focus: { x: 'number', y: 'number' } }],
  screenshots: arrayOf({ thumb: IMAGE, full: IMAGE }), has_trailer: 'boolean',
  players: ['null', { min: 'number', max: 'number' }], controller_support: ['full', 'partial', 'none', null] as Spec,
  age_rating: '?string', min_requirements: ['null', TEXT], release_date: '?string', published_at: 'string', updated_at: 'string',
  position: 'number',
  release: ['null', { id: 'string', version: 'string', revision: 'number', size: 'number', unpacked_size: 'number', published_at: 'string', notes: ['null', TEXT] }],
  platforms: arrayOf('string'), creators: arrayOf({ slug: 'string', name: 'string', kind: ['person', 'studio', 'collective'], main: 'boolean' }),
  credit_style: ['developed_by', 'created_by', 'game_by'],
};
const CATALOG = {
  schema: 'number', generated_at: 'string', new_badge_days: 'number', launcher: { latest_version: '?string' },
  categories: arrayOf({ id: 'number', slug: 'string', name: TEXT, position: 'number' }), featured_game_id: '?string', games: arrayOf(GAME),
};
const NET = { online: 'boolean', last_sync_at: '?string' };
const SETTINGS = { language: ['system', 'fr', 'en'], auto_update_games: 'boolean', minimize_on_launch: 'boolean', library_dir: 'string', usage_stats: 'boolean', default_library_dir: 'string' };
const STORAGE = { library_dir: 'string', free_bytes: 'number', games_bytes: 'number', downloads_bytes: 'number', cache_bytes: 'number' };
const UPDATER = {
  state: ['idle', 'checking', 'available', 'downloading', 'ready', 'installing', 'error'], current_version: 'string', version: '?string',
  notes: '?string', progress: '?number', blocked_reason: ['tasks_active', 'game_running', null] as Spec, error: '?string', managed_by: ['manual', null] as Spec,
};
const NEWS_ITEM = {
  id: 'string', category: 'string', title: TEXT, summary: ['null', TEXT], body: ['null', TEXT], published_at: 'string', expires_at: '?string',
  pinned: 'boolean', priority: 'number', game_id: '?string', game_title: ['null', TEXT],
  image: ['null', { medium: IMAGE, large: IMAGE, focus: { x: 'number', y: 'number' }, shape: ['tall', 'wide'] }],
  action: { kind: ['none', 'game', 'link', 'details'], label: ['null', TEXT] }, read: 'boolean',
};
const NEWS = { items: arrayOf(NEWS_ITEM), unread: 'number', available: 'boolean' };
const LISTS = ['top_rated', 'most_rated', 'favorites', 'new_top_rated', 'popular', 'most_played'];
const COMMUNITY = {
  available: 'boolean', enabled: { ratings: 'boolean', reviews: 'boolean', feedback: 'boolean', creators: 'boolean' }, generated_at: '?string',
  games: recordOf({ average: '?number', count: 'number', distribution: ['null', arrayOf('number')], reviews: '?number' }),
  rankings: ['null', { ...Object.fromEntries(LISTS.map((l) => [l, arrayOf('string')])), method: { prior_weight: '?number', prior_mean: '?number', favorites_min_votes: '?number' } }],
  mine: { ratings: recordOf('number'), reviews: recordOf({ id: 'number', at: 'string' }), reported: arrayOf('number'), played: arrayOf('string'), nickname: '?string' },
  device: ['linux', 'steamdeck'],
};
const PRESENCE = {
  available: 'boolean', presence: 'boolean', counters: ['null', { online: 'number', playing: 'number', games: recordOf('number') }],
  chat: 'boolean', profiles: 'boolean', interval: 'number',
};
const FAILED = { ok: 'boolean', error: { code: 'string', message: 'string', fields: recordOf('string') } };
const ok = (members: Record<string, Spec>) => ({ ok: 'boolean', ...members });
const PROFILE = ['null', { pseudonym: 'string', status: ['active', 'suspended', 'banned'], suspended_until: '?string', locked: 'boolean', can_change_at: '?string' }];
const BLOCKS = { blocks: arrayOf({ id: 'string', pseudonym: 'string', at: '?string' }) };
const REVIEW_ENTRY = {
  id: 'number', nickname: '?string', rating: '?number', body: 'string', language: ['fr', 'en'],
  experience: ['null', { 'platform?': ['windows', 'linux', 'steamdeck'], 'playtime?': ['lt1h', '1to5h', '5to20h', 'gt20h'], 'controller?': 'boolean' }],
  published_at: 'string', reply: ['null', { as: ['team', 'founder', 'creator'], author: '?string', body: 'string', at: 'string' }],
};
const DIAGNOSTICS = {
  app_version: 'string', edition: 'string', server: 'string', online: 'boolean', last_sync_at: '?string', last_attempt_at: '?string',
  last_error: ['null', { code: 'string', message: 'string' }], catalog_source: ['server', 'cache', 'bundle', null] as Spec,
  catalog_generated_at: '?string', catalog_games: 'number', displayed_games: 'number', installed_games: 'number', unavailable_games: 'number',
  bundled_games: '?number', bundle_rejected: arrayOf({ game_id: 'string', reason: 'string' }), sync_period_minutes: 'number',
  distribution: 'string', 'package?': ['appimage', 'deb'], 'os?': { family: 'string', build: 'number', arch: 'string' },
};
const NEWS_ID = '01JNEWS0000000000000000004';

/** Each command, in an order that leaves every one something to answer. */
const CALLS: [string, Record<string, unknown>, Spec][] = [
  ['bootstrap', {}, { edition: 'string', os: 'string', app_version: 'string', system_locale: 'string', settings: SETTINGS, catalog: ['null', CATALOG], net: NET, games: arrayOf(VIEW), updater: UPDATER, news: NEWS, community: COMMUNITY, presence: PRESENCE }],
  ['get_diagnostics', { refresh: true }, DIAGNOSTICS],
  ['set_library_dir', { path: '/media/joueur/Jeux', move_games: true }, SETTINGS],
  ['install_game', { game_id: 'jardin-de-verre' }, VIEW],
  ['pause_task', { game_id: 'jardin-de-verre' }, VIEW],
  ['resume_task', { game_id: 'jardin-de-verre' }, VIEW],
  ['cancel_task', { game_id: 'jardin-de-verre' }, VIEW],
  ['launch_game', { game_id: 'lanterne-des-brumes' }, VIEW],
  ['track_view', { game_id: 'lanterne-des-brumes' }, 'null'],
  ['verify_game', { game_id: 'coucher-de-pixels' }, VIEW],
  ['uninstall_game', { game_id: 'vieux-phare' }, VIEW],
  ['open_game_folder', { game_id: 'coucher-de-pixels' }, 'null'],
  ['get_settings', {}, SETTINGS],
  ['update_settings', { patch: { minimize_on_launch: false } }, SETTINGS],
  ['choose_library_dir', {}, { path: 'string', free_bytes: 'number' }],
  ['get_storage_info', {}, STORAGE],
  ['clear_cache', {}, STORAGE],
  ['updater_check', {}, UPDATER],
  ['updater_install', {}, UPDATER],
  ['refresh_catalog', {}, NET],
  ['open_library_folder', {}, 'null'],
  ['open_logs_folder', {}, 'null'],
  ['open_link', { target: 'trailer', game_id: 'lanterne-des-brumes' }, 'null'],
  ['get_news', {}, NEWS],
  ['refresh_news', {}, NEWS],
  ['mark_news_read', { ids: [NEWS_ID] }, NEWS],
  ['track_news', { news_id: NEWS_ID, action: 'cta' }, 'null'],
  ['open_news_link', { news_id: NEWS_ID }, 'null'],
  ['get_community', {}, COMMUNITY],
  ['refresh_community', {}, COMMUNITY],
  ['rate_game', { game_id: 'lanterne-des-brumes', score: 5 }, ok({ community: COMMUNITY })],
  ['get_reviews', { game_id: 'lanterne-des-brumes', page: 1 }, ok({ page: { reviews: arrayOf(REVIEW_ENTRY), total: 'number', page: 'number', pages: 'number' }, cached_at: '?string' })],
  ['submit_review', { game_id: 'lanterne-des-brumes', review: { nickname: 'Brume', body: 'Une très belle aventure.', language: 'fr' } }, ok({ community: COMMUNITY })],
  ['report_review', { review_id: 12, reason: 'spam', details: null }, ok({ community: COMMUNITY })],
  ['withdraw_review', { game_id: 'lanterne-des-brumes', remove_rating: false }, ok({ community: COMMUNITY })],
  ['get_feedback_tech', { game_id: 'lanterne-des-brumes' }, { launcher_version: 'string', os: 'string', os_version: 'string', arch: 'string', channel: 'string', 'game_version?': 'string' }],
  ['send_feedback', { feedback: { kind: 'bug', category: 'launcher_bug', title: 'Titre', description: 'Une description.' } }, ok({ reference: '?string' })],
  ['get_creator', { slug: 'pixelotte' }, ok({ creator: { slug: 'string', name: 'string', kind: ['person', 'studio', 'collective'], real_name: '?string', bio: ['null', { fr: '?string', en: '?string' }], avatar: ['null', IMAGE], links: arrayOf({ index: 'number', kind: 'string', host: 'string' }), games: arrayOf('string') } })],
  ['open_creator_link', { slug: 'pixelotte', index: 0 }, 'null'],
  ['get_presence', {}, PRESENCE],
  ['chat_me', {}, ok({ profiles: 'boolean', chat: 'boolean', profile: PROFILE, limits: { min: 'number', max: 'number', change_days: 'number' } })],
  ['chat_set_pseudonym', { pseudonym: 'Brume_42' }, ok({ profile: PROFILE })],
  ['chat_feed', {}, ok({ messages: arrayOf({ id: 'string', author: 'string', mine: 'boolean', template: 'string', text: { fr: 'string', en: 'string' }, game_id: '?string', at: '?string' }), templates: arrayOf({ code: 'string', text: { fr: 'string', en: 'string' }, game: ['required', 'optional', 'none'] }), profile: PROFILE, next_post_in: 'number', poll: 'number', free_text: 'boolean' })],
  ['chat_post', { template: 'bonjour', game_id: null }, ok({ next_post_in: 'number' })],
  ['chat_report', { message_id: 'FIRST_OTHER', reason: 'spam' }, ok({})],
  ['chat_block', { message_id: 'FIRST_OTHER', reason: 'spam' }, ok(BLOCKS)],
  ['chat_blocks', {}, ok(BLOCKS)],
  ['chat_unblock', { block_id: 'FIRST_BLOCK' }, ok(BLOCKS)],
  ['chat_delete_profile', {}, ok({ profile: 'null' })],
];

const EVENTS: Record<string, Spec> = {
  'catalog-updated': { catalog: CATALOG, net: NET, games: arrayOf(VIEW) },
  'net-status': NET,
  'game-changed': VIEW,
  'game-exited': { game_id: 'string', exit_code: '?number' },
  'library-move': { game_id: '?string', done: 'number', total: 'number', finished: 'boolean', error: ['null', { code: 'string', message: 'string' }] },
  'updater-status': UPDATER,
  'news-updated': NEWS,
  'community-updated': COMMUNITY,
  'presence-updated': PRESENCE,
};

describe('reply shapes', () => {
  it('the simulation answers exactly the launcher’s 49 commands', () => {
    expect([...MOCK_COMMANDS].sort()).toEqual([...COMMAND_NAMES].sort());
    expect(new Set(CALLS.map((c) => c[0])).size).toBe(COMMAND_NAMES.length);
  });

  it('every command answers in the shape of the launcher’s reply, and succeeds', async () => {
    const h = await startSim();
    h.ipc.controls.setSpeed(12);
    let firstOther = '';
    let firstBlock = '';
    for (const [command, rawArgs, spec] of CALLS) {
      const args = { ...rawArgs };
      if (args['message_id'] === 'FIRST_OTHER') args['message_id'] = firstOther;
      if (args['block_id'] === 'FIRST_BLOCK') args['block_id'] = firstBlock;
      const reply = await h.call<Record<string, unknown>>(command, args);
      expect(check(reply, spec), command).toEqual([]);
      if (reply && typeof reply === 'object' && 'ok' in reply) expect(reply['ok'], `${command} ${JSON.stringify(reply)}`).toBe(true);
      if (command === 'chat_feed') firstOther = (reply['messages'] as { id: string; mine: boolean }[]).find((m) => !m.mine)?.id ?? '';
      if (command === 'chat_block') firstBlock = (reply['blocks'] as { id: string }[])[0]?.id ?? '';
    }
    expect(check(await h.call('rate_game', { game_id: 'jardin-de-verre', score: 1 }), FAILED)).toEqual([]);
  });

  it('every event carries the launcher’s payload shape', async () => {
    const h = await startSim();
    await h.call('bootstrap');
    h.ipc.controls.setSpeed(12);
    await h.call('install_game', { game_id: 'duel-a-midi' });
    await h.run(3000);
    await h.call('launch_game', { game_id: 'lanterne-des-brumes' });
    h.ipc.controls.exitGames(1);
    await h.call('rate_game', { game_id: 'lanterne-des-brumes', score: 4 });
    await h.call('mark_news_read', { ids: [], all: true });
    h.ipc.controls.publishLauncherUpdate();
    h.ipc.controls.setOnline(false);
    h.ipc.controls.setOnline(true);
    await h.run(1000);
    await h.call('set_library_dir', { path: '/media/joueur/Jeux', move_games: true });
    for (const [event, spec] of Object.entries(EVENTS)) {
      const payloads = h.sent(event);
      expect(payloads.length, event).toBeGreaterThan(0);
      for (const p of payloads) expect(check(p, spec), event).toEqual([]);
    }
  });

  it('the shape check itself catches a missing member, an extra member and a wrong kind', () => {
    expect(check({ online: true }, NET)).toEqual(['$.last_sync_at: missing']);
    expect(check({ online: true, last_sync_at: null, extra: 1 }, NET)).toEqual(['$.extra: not a member']);
    expect(check({ online: 'yes', last_sync_at: 3 }, NET)).toEqual(['$.online: not a boolean', '$.last_sync_at: not a string']);
  });
});
