import { describe, expect, it } from 'vitest';
import { normalizeError } from '../core/ipc';
import type { SimHarness } from './harness';
import { startSim } from './harness';
import type { Catalog, GameView, NetStatus, SettingsView, UpdaterStatus } from './types';

const GIB = 1024 ** 3;
const LIBRARY = '/home/joueur/.local/share/korvendil';

interface Boot {
  catalog: Catalog | null;
  net: NetStatus;
  games: GameView[];
  settings: SettingsView;
  edition: string;
  os: string;
}

async function views(h: SimHarness): Promise<Record<string, GameView>> {
  const boot = await h.call<Boot>('bootstrap');
  return Object.fromEntries(boot.games.map((v) => [v.game_id, v]));
}

async function viewOf(h: SimHarness, id: string): Promise<GameView> {
  const v = (await views(h))[id];
  if (!v) throw new Error(`no view for ${id}`);
  return v;
}

function changes(h: SimHarness, id: string): GameView[] {
  return (h.sent('game-changed') as GameView[]).filter((v) => v.game_id === id);
}

/** Runs time until the game's task reaches a finished phase. */
async function untilFinished(h: SimHarness, id: string, limitMs = 120_000): Promise<GameView> {
  for (let spent = 0; spent < limitMs; spent += 250) {
    const last = changes(h, id).at(-1);
    if (last?.task && ['completed', 'failed', 'cancelled'].includes(last.task.phase)) return last;
    await h.run(250);
  }
  throw new Error(`${id} did not finish`);
}

describe('scenarios', () => {
  it.each([
    ['default', 12, 'lanterne-des-brumes', 5, true],
    ['large', 200, 'lanterne-des-brumes', 5, true],
    ['empty', 0, null, 0, true],
    ['first-run', null, null, 0, false],
    ['no-featured', 12, null, 5, true],
  ] as const)('%s', async (scenario, games, featured, installed, online) => {
    const h = await startSim({ search: `?scenario=${scenario}` });
    const boot = await h.call<Boot>('bootstrap');
    expect(boot.catalog?.games.length ?? null).toBe(games);
    if (boot.catalog) expect(boot.catalog.featured_game_id).toBe(featured);
    expect(boot.games.filter((v) => v.installed).length).toBe(installed);
    expect(boot.net.online).toBe(online);
    expect(boot.net.last_sync_at).toBe(boot.catalog ? '2026-06-01T11:31:00Z' : null);
    expect(boot.os).toBe('linux');
  });

  it('reads the address parameters, ignores unknown values and lets options win', async () => {
    const fromAddress = await startSim({ search: '?scenario=empty&lang=en&edition=store&community=closed&live=hidden' });
    const boot = await fromAddress.call<Boot & { community: { enabled: Record<string, boolean> }; presence: { counters: unknown } }>('bootstrap');
    expect([boot.catalog?.games.length, boot.settings.language, boot.edition]).toEqual([0, 'en', 'store']);
    expect(boot.community.enabled.ratings).toBe(false);
    expect(boot.presence.counters).toBeNull();

    const ignored = await startSim({ search: '?scenario=huge&lang=de&edition=pro' });
    const plain = await ignored.call<Boot>('bootstrap');
    expect([plain.catalog?.games.length, plain.settings.language, plain.edition]).toEqual([12, 'system', 'desktop']);

    const explicit = await startSim({ search: '?scenario=empty', scenario: 'first-run' });
    expect((await explicit.call<Boot>('bootstrap')).catalog).toBeNull();
  });

  it('keeps library paths POSIX and the game outside the catalogue listed last', async () => {
    const h = await startSim();
    const boot = await h.call<Boot>('bootstrap');
    expect(boot.settings.library_dir).toBe(LIBRARY);
    expect(boot.games.at(-1)?.game_id).toBe('vieux-phare');
    for (const v of boot.games) if (v.installed) expect(v.installed.install_dir).toBe(`${LIBRARY}/Games/${v.game_id}`);
    const pictures = boot.catalog?.games.flatMap((g) => [g.poster?.small.url, g.banner?.large.url, ...g.screenshots.map((s) => s.full.url)]) ?? [];
    expect(pictures.filter(Boolean).every((url) => url?.startsWith('data:image/svg+xml'))).toBe(true);
  });

  it('answers copies: changing a reply or an event payload leaves the simulation alone', async () => {
    const h = await startSim();
    const first = await h.call<Boot>('bootstrap');
    first.settings.library_dir = '/elsewhere';
    await h.call('install_game', { game_id: 'jardin-de-verre' });
    const sent = changes(h, 'jardin-de-verre')[0] as GameView;
    sent.state = 'installed';
    sent.installed = null;
    expect((await h.call<SettingsView>('get_settings')).library_dir).toBe(LIBRARY);
    expect((await viewOf(h, 'jardin-de-verre')).state).toBe('downloading');
  });
});

describe('downloads', () => {
  it('runs an install through every phase and keeps the finished task in the view', async () => {
    const h = await startSim();
    const reply = await h.call<GameView>('install_game', { game_id: 'chateau-bancal' });
    expect(reply.task?.kind).toBe('install');
    const done = await untilFinished(h, 'chateau-bancal');
    const phases = [...new Set(changes(h, 'chateau-bancal').map((v) => v.task?.phase))];
    expect(phases).toEqual(['queued', 'downloading', 'verifying', 'installing', 'completed']);
    expect(done.state).toBe('installed');
    expect(done.installed?.revision).toBe(6);
    expect(done.installed?.install_dir).toBe(`${LIBRARY}/Games/chateau-bancal`);
    const downloading = changes(h, 'chateau-bancal').filter((v) => v.task?.phase === 'downloading' && v.task.bytes_done > 0);
    expect(downloading.length).toBeGreaterThan(10);
    expect(downloading.every((v) => (v.task?.speed_bps ?? 0) >= 262_144 && v.task?.eta_seconds !== null)).toBe(true);
    const later = await viewOf(h, 'chateau-bancal');
    expect([later.state, later.task?.phase]).toEqual(['installed', 'completed']);
  });

  it('an armed disk_space failure strikes at about 4% of the download', async () => {
    const h = await startSim();
    h.ipc.controls.setFailNext('disk_space');
    await h.call('install_game', { game_id: 'chateau-bancal' });
    const failed = await untilFinished(h, 'chateau-bancal');
    expect([failed.state, failed.task?.error?.code]).toEqual(['failed', 'disk_space']);
    const fraction = (failed.task?.bytes_done ?? 0) / (failed.task?.bytes_total ?? 1);
    expect(fraction).toBeGreaterThanOrEqual(0.04);
    expect(fraction).toBeLessThan(0.06);
    expect(h.ipc.controls.getSnapshot().failNext).toBeNull();
  });

  it('an armed hash_mismatch strikes at the end of verification, after the whole download', async () => {
    const h = await startSim();
    h.ipc.controls.setFailNext('hash_mismatch');
    await h.call('install_game', { game_id: 'jardin-de-verre' });
    const failed = await untilFinished(h, 'jardin-de-verre');
    expect(failed.task?.error?.code).toBe('hash_mismatch');
    expect(failed.task?.bytes_done).toBe(failed.task?.bytes_total);
    expect(changes(h, 'jardin-de-verre').some((v) => v.task?.phase === 'verifying')).toBe(true);
    expect(changes(h, 'jardin-de-verre').some((v) => v.task?.phase === 'installing')).toBe(false);
  });

  it.each([
    ['signature_invalid', 0],
    ['archive_corrupt', 1],
  ])('an armed %s fails at its stage', async (code, reachedInstalling) => {
    const h = await startSim();
    h.ipc.controls.setFailNext(code);
    await h.call('install_game', { game_id: 'duel-a-midi' });
    const failed = await untilFinished(h, 'duel-a-midi');
    expect([failed.state, failed.task?.error?.code]).toEqual(['failed', code]);
    expect(changes(h, 'duel-a-midi').filter((v) => v.task?.phase === 'installing').length > 0).toBe(reachedInstalling === 1);
  });

  it('going offline fails the download with network, and a retry resumes from the bytes done', async () => {
    const h = await startSim();
    await h.call('install_game', { game_id: 'chateau-bancal' });
    await h.run(3000);
    h.ipc.controls.setOnline(false);
    const failed = await untilFinished(h, 'chateau-bancal');
    expect(failed.task?.error?.code).toBe('network');
    const done = failed.task?.bytes_done ?? 0;
    expect(done).toBeGreaterThan(0);
    h.ipc.controls.setOnline(true);
    const retried = await h.call<GameView>('install_game', { game_id: 'chateau-bancal' });
    expect(retried.task?.kind).toBe('install');
    expect(retried.task?.bytes_done).toBeGreaterThanOrEqual(done);
    expect(changes(h, 'chateau-bancal').find((v) => v.task?.phase === 'queued' && v.task.created_at !== failed.task?.created_at)?.task?.bytes_done).toBe(done);
  });

  it('at speed × 12 a large game installs in seconds and the launcher update in about half a second of ticks', async () => {
    const h = await startSim();
    h.ipc.controls.setSpeed(12);
    await h.call('install_game', { game_id: 'chateau-bancal' });
    const start = h.clock.now();
    const done = await untilFinished(h, 'chateau-bancal');
    expect(done.state).toBe('installed');
    expect(h.clock.now() - start).toBeLessThan(6000);

    h.ipc.controls.publishLauncherUpdate();
    await h.run(1500);
    expect(h.ipc.controls.getSnapshot().updater).toBe('downloading');
    await h.run(500);
    const states = (h.sent('updater-status') as UpdaterStatus[]).map((u) => u.state);
    expect(states.slice(0, 2)).toEqual(['available', 'downloading']);
    expect(states.at(-1)).toBe('ready');
  });

  it('pausing the current task starts the next queued one; resuming queues it again', async () => {
    const h = await startSim();
    await h.call('install_game', { game_id: 'jardin-de-verre' });
    const second = await h.call<GameView>('install_game', { game_id: 'duel-a-midi' });
    expect(second.state).toBe('queued');
    const paused = await h.call<GameView>('pause_task', { game_id: 'jardin-de-verre' });
    expect([paused.state, paused.task?.speed_bps, paused.task?.eta_seconds]).toEqual(['paused', 0, null]);
    expect(changes(h, 'duel-a-midi').at(-1)?.state).toBe('downloading');
    expect((await h.call<GameView>('resume_task', { game_id: 'jardin-de-verre' })).state).toBe('queued');
  });

  it('cancelling keeps a cancelled record; cancelling a failed task drops it', async () => {
    const h = await startSim();
    await h.call('install_game', { game_id: 'jardin-de-verre' });
    await h.call('install_game', { game_id: 'duel-a-midi' });
    const cancelled = await h.call<GameView>('cancel_task', { game_id: 'duel-a-midi' });
    expect([cancelled.state, cancelled.task?.phase]).toEqual(['not_installed', 'cancelled']);
    h.ipc.controls.setOnline(false);
    await untilFinished(h, 'jardin-de-verre');
    const dropped = await h.call<GameView>('cancel_task', { game_id: 'jardin-de-verre' });
    expect([dropped.state, dropped.task]).toEqual(['not_installed', null]);
  });

  it('switching auto-update on queues every pending update', async () => {
    const h = await startSim();
    await h.call('update_settings', { patch: { auto_update_games: true } });
    const orbit = changes(h, 'orbite-cassee').at(-1);
    expect([orbit?.state, orbit?.task?.kind]).toEqual(['downloading', 'update']);
  });
});

describe('playing and checking games', () => {
  it('a blocked launch fails once; a launch runs the game until it exits by itself', async () => {
    const h = await startSim();
    h.ipc.controls.setBlockNextLaunch(true);
    expect(normalizeError(await h.refusal('launch_game', { game_id: 'lanterne-des-brumes' })).code).toBe('blocked_by_windows');
    const running = await h.call<GameView>('launch_game', { game_id: 'lanterne-des-brumes' });
    expect(running.state).toBe('running');
    expect(h.ipc.controls.getSnapshot().running).toEqual(['lanterne-des-brumes']);
    expect(normalizeError(await h.refusal('launch_game', { game_id: 'lanterne-des-brumes' })).message).toBe("le jeu est déjà en cours d'exécution");
    expect(normalizeError(await h.refusal('uninstall_game', { game_id: 'lanterne-des-brumes' })).code).toBe('game_running');
    await h.run(20_000);
    expect(h.sent('game-exited')).toEqual([{ game_id: 'lanterne-des-brumes', exit_code: 0 }]);
    const after = changes(h, 'lanterne-des-brumes').at(-1);
    expect(after?.state).toBe('installed');
    expect(after?.installed?.last_played_at).toBe('2026-06-01T12:00:20Z');
  });

  it('exitGames ends every running game with the given code', async () => {
    const h = await startSim();
    await h.call('launch_game', { game_id: 'lanterne-des-brumes' });
    await h.call('launch_game', { game_id: 'coucher-de-pixels' });
    h.ipc.controls.exitGames(3);
    expect(h.sent('game-exited')).toEqual([
      { game_id: 'lanterne-des-brumes', exit_code: 3 },
      { game_id: 'coucher-de-pixels', exit_code: 3 },
    ]);
  });

  it('a verification shows verifying, and the armed break leaves the game broken until repaired', async () => {
    const h = await startSim();
    h.ipc.controls.setBreakOnVerify(true);
    const broken = await h.call<GameView>('verify_game', { game_id: 'coucher-de-pixels' });
    expect(changes(h, 'coucher-de-pixels').map((v) => v.state)).toEqual(['verifying', 'broken']);
    expect(broken.state).toBe('broken');
    expect(normalizeError(await h.refusal('launch_game', { game_id: 'coucher-de-pixels' })).code).toBe('exe_missing');
    const repair = await h.call<GameView>('install_game', { game_id: 'coucher-de-pixels' });
    expect(repair.task?.kind).toBe('repair');
    expect((await untilFinished(h, 'coucher-de-pixels')).state).toBe('installed');
    expect((await h.call<GameView>('verify_game', { game_id: 'coucher-de-pixels' })).state).toBe('installed');
  });

  it('uninstalling removes the install and its records', async () => {
    const h = await startSim();
    const view = await h.call<GameView>('uninstall_game', { game_id: 'coucher-de-pixels' });
    expect([view.state, view.installed, view.task]).toEqual(['not_installed', null, null]);
    const storage = await h.call<{ games_bytes: number }>('get_storage_info');
    expect(storage.games_bytes).toBe(Math.round((1650 + 3900 + 1200 + 220) * 1048576));
  });

  it.each([
    ['install_game', { game_id: 'jeu-absent' }, 'unknown'],
    ['install_game', { game_id: 'mer-d-encre' }, 'unknown'],
    ['install_game', { game_id: 'tour-de-sel' }, 'revoked'],
    ['install_game', { game_id: 'Bad Id' }, 'invalid_path'],
    ['launch_game', { game_id: 'jardin-de-verre' }, 'not_installed'],
    ['launch_game', { game_id: 'tour-de-sel' }, 'revoked'],
    ['uninstall_game', { game_id: 'jardin-de-verre' }, 'not_installed'],
    ['verify_game', { game_id: 'jardin-de-verre' }, 'not_installed'],
    ['open_game_folder', { game_id: 'jardin-de-verre' }, 'not_installed'],
    ['open_link', { target: 'Website' }, 'unknown'],
    ['open_link', { target: 'trailer' }, 'unknown'],
    ['open_link', { target: 'trailer', game_id: 'orbite-cassee' }, 'unknown'],
    ['set_library_dir', { path: '', move_games: true }, 'invalid_path'],
    ['update_settings', { patch: { language: 'de' } }, 'unknown'],
    ['update_settings', { patch: { usage_stats: 'yes' } }, 'unknown'],
    ['no_such_command', {}, 'unknown'],
  ])('%s %j is refused with %s', async (command, args, code) => {
    const h = await startSim();
    expect(normalizeError(await h.refusal(command, args)).code).toBe(code);
  });

  it('a launch while the game installs is busy', async () => {
    const h = await startSim();
    await h.call('install_game', { game_id: 'orbite-cassee' });
    for (let i = 0; i < 400 && changes(h, 'orbite-cassee').at(-1)?.state !== 'installing'; i += 1) await h.run(250);
    expect(normalizeError(await h.refusal('launch_game', { game_id: 'orbite-cassee' })).message).toBe('installation en cours');
    expect(normalizeError(await h.refusal('cancel_task', { game_id: 'orbite-cassee' })).code).toBe('busy');
    expect(normalizeError(await h.refusal('pause_task', { game_id: 'orbite-cassee' })).code).toBe('busy');
  });
});

describe('library, storage and updates', () => {
  it('moving the library reports each game, then moves the records under the new root', async () => {
    const h = await startSim();
    const folder = await h.call<{ path: string; free_bytes: number }>('choose_library_dir');
    expect(folder).toEqual({ path: '/media/joueur/Jeux', free_bytes: 412 * GIB });
    const settings = await h.call<SettingsView>('set_library_dir', { path: `${folder.path}//`, move_games: true });
    expect(settings.library_dir).toBe('/media/joueur/Jeux/KORVENDIL');
    expect(settings.default_library_dir).toBe(LIBRARY);
    const moves = h.sent('library-move') as { game_id: string | null; done: number; total: number; finished: boolean }[];
    expect(moves.map((m) => [m.done, m.finished])).toEqual([[1, false], [2, false], [3, false], [4, false], [5, false], [5, true]]);
    expect(moves.at(-1)?.game_id).toBeNull();
    expect(changes(h, 'tour-de-sel').at(-1)?.installed?.install_dir).toBe('/media/joueur/Jeux/KORVENDIL/Games/tour-de-sel');
    const storage = await h.call<{ free_bytes: number; games_bytes: number }>('get_storage_info');
    expect(storage.free_bytes).toBe(412 * GIB - storage.games_bytes);
    expect((await h.call<{ path: string }>('choose_library_dir')).path).toBe('/home/joueur/Jeux');
  });

  it('the library cannot move while a task or a game runs', async () => {
    const h = await startSim();
    await h.call('install_game', { game_id: 'duel-a-midi' });
    expect(normalizeError(await h.refusal('set_library_dir', { path: '/media/joueur/Jeux', move_games: false })).code).toBe('busy');
    await h.call('cancel_task', { game_id: 'duel-a-midi' });
    await h.call('launch_game', { game_id: 'lanterne-des-brumes' });
    expect(normalizeError(await h.refusal('set_library_dir', { path: '/media/joueur/Jeux', move_games: false })).code).toBe('game_running');
  });

  it('a scripted refusal strikes the next call of its command once, and nothing else', async () => {
    const h = await startSim();
    h.ipc.controls.setRefuseNext('set_library_dir', 'busy');
    expect(h.ipc.controls.getSnapshot().refuseNext).toEqual({ command: 'set_library_dir', code: 'busy' });
    expect(await h.call('get_storage_info')).not.toBeNull();
    expect(normalizeError(await h.refusal('set_library_dir', { path: '/media/joueur/Jeux', move_games: false })).code).toBe('busy');
    expect(h.ipc.controls.getSnapshot().refuseNext).toBeNull();
    expect(h.sent('library-move')).toEqual([]);
    const settings = await h.call<SettingsView>('set_library_dir', { path: '/media/joueur/Jeux', move_games: false });
    expect(settings.library_dir).toBe('/media/joueur/Jeux/KORVENDIL');
  });

  it('storage counts installs and partial downloads; clearing the cache empties it', async () => {
    const h = await startSim();
    const before = await h.call<{ cache_bytes: number; downloads_bytes: number; free_bytes: number; games_bytes: number }>('get_storage_info');
    expect(before.cache_bytes).toBe(Math.round(38.4 * 1048576));
    expect(before.free_bytes).toBe(212 * GIB - before.games_bytes);
    await h.call('install_game', { game_id: 'chateau-bancal' });
    await h.run(2000);
    await h.call('pause_task', { game_id: 'chateau-bancal' });
    const paused = await h.call<{ downloads_bytes: number }>('get_storage_info');
    expect(paused.downloads_bytes).toBe(changes(h, 'chateau-bancal').at(-1)?.task?.bytes_done);
    expect((await h.call<{ cache_bytes: number }>('clear_cache')).cache_bytes).toBe(0);
  });

  it('a published game update goes to a revoked install first, and installing it clears the revocation', async () => {
    const h = await startSim();
    expect(await h.ipc.controls.publishGameUpdate()).toBe('tour-de-sel');
    const updated = h.sent('catalog-updated').at(-1) as { catalog: Catalog; games: GameView[] };
    const release = updated.catalog.games.find((g) => g.id === 'tour-de-sel')?.release;
    expect([release?.revision, release?.version]).toEqual([4, '1.3.0']);
    expect(updated.games.find((v) => v.game_id === 'tour-de-sel')?.state).toBe('revoked');
    const update = await h.call<GameView>('install_game', { game_id: 'tour-de-sel' });
    expect(update.task?.kind).toBe('update');
    expect((await untilFinished(h, 'tour-de-sel')).state).toBe('installed');
    const next = await h.ipc.controls.publishGameUpdate();
    expect(next).toBe('lanterne-des-brumes');
    expect((await viewOf(h, 'lanterne-des-brumes')).state).toBe('update_available');
  });

  it('a first run starts offline without a catalogue, and a retry once online loads the demo catalogue', async () => {
    const h = await startSim({ scenario: 'first-run' });
    const offline = await h.call<NetStatus>('refresh_catalog');
    expect(offline).toEqual({ online: false, last_sync_at: null });
    h.ipc.controls.setOnline(true);
    expect(h.sent('net-status')).toEqual([{ online: true, last_sync_at: null }]);
    const net = await h.call<NetStatus>('refresh_catalog');
    expect(net).toEqual({ online: true, last_sync_at: '2026-06-01T12:00:00Z' });
    const updated = h.sent('catalog-updated').at(-1) as { catalog: Catalog };
    expect(updated.catalog.games.length).toBe(12);
    expect((h.sent('news-updated').at(-1) as { available: boolean }).available).toBe(true);
  });

  it('coming back online syncs the catalogue shortly after; a bootstrap with background sync syncs too', async () => {
    const h = await startSim();
    h.ipc.controls.setOnline(false);
    h.ipc.controls.setOnline(true);
    await h.run(599);
    expect(h.sent('catalog-updated')).toHaveLength(0);
    await h.run(1);
    expect(h.sent('catalog-updated')).toHaveLength(1);

    const background = await startSim({ backgroundSync: true });
    await background.call('bootstrap');
    await background.run(1200);
    expect(background.sent('catalog-updated')).toHaveLength(1);
  });

  it('the launcher update goes available, downloading, ready and installs unless work is under way', async () => {
    const h = await startSim();
    const checked = await h.call<UpdaterStatus>('updater_check');
    expect(checked.state).toBe('idle');
    expect((h.sent('updater-status') as UpdaterStatus[]).map((u) => u.state)).toEqual(['checking', 'idle']);
    h.ipc.controls.publishLauncherUpdate();
    await h.run(1500 + 23 * 250);
    expect(h.ipc.controls.getSnapshot().updater).toBe('ready');
    await h.call('install_game', { game_id: 'duel-a-midi' });
    expect((await h.call<UpdaterStatus>('updater_install')).blocked_reason).toBe('tasks_active');
    await h.call('cancel_task', { game_id: 'duel-a-midi' });
    const installing = await h.call<UpdaterStatus>('updater_install');
    expect([installing.state, installing.blocked_reason]).toEqual(['installing', null]);
    await h.run(2600);
    const last = h.sent('updater-status').at(-1) as UpdaterStatus;
    expect([last.state, last.current_version, last.version, last.progress]).toEqual(['idle', '1.1.0', null, null]);
    h.ipc.controls.failLauncherUpdate();
    expect((h.sent('updater-status').at(-1) as UpdaterStatus).state).toBe('error');
  });
});

describe('controls', () => {
  it('the snapshot stays the same object until something changes, and subscribers hear each change', async () => {
    const h = await startSim();
    const c = h.ipc.controls;
    let heard = 0;
    const stop = c.subscribe(() => (heard += 1));
    const first = c.getSnapshot();
    await h.call('get_settings');
    expect(c.getSnapshot()).toBe(first);
    c.setSpeed(4);
    const second = c.getSnapshot();
    expect(second).not.toBe(first);
    expect([second.speed, first.speed, heard]).toEqual([4, 1, 1]);
    await h.call('open_logs_folder');
    expect(c.getSnapshot().log).toEqual(['ouverture du dossier des journaux']);
    stop();
    c.setSpeed(1);
    expect(heard).toBe(2);
  });
});

describe('replay', () => {
  async function script(seed: number): Promise<string> {
    const h = await startSim({ seed, scenario: 'large' });
    await h.call('bootstrap');
    h.ipc.controls.setFailNext('server');
    await h.call('install_game', { game_id: 'chateau-bancal' });
    await h.call('install_game', { game_id: 'jardin-de-verre' });
    await h.run(30_000);
    return JSON.stringify(h.events);
  }

  it('the same seed replays the same events; another seed changes the draws', async () => {
    const first = await script(11);
    expect(await script(11)).toBe(first);
    expect(await script(12)).not.toBe(first);
  });
});
