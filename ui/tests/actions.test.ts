import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  callService,
  clearCache,
  installGame,
  launchGame,
  markNewsRead,
  openLink,
  pageFollowUps,
  refreshCatalog,
  setLibraryDir,
  trackNews,
  uninstallGame,
  updateSettings,
  verifyGame,
} from '../src/core/actions';
import { appStore } from '../src/core/appState';
import { cancelCatalogWait } from '../src/core/catalogWait';
import { applyGameView, handleEvent } from '../src/core/events';
import { provideFollowUps } from '../src/core/followUps';
import type { SettingsView } from '../src/core/types';
import { deferred, flush, game, install, installed, resetStore, scriptedAdapter, task, view } from './helpers';

const settings = (extra: Partial<SettingsView> = {}): SettingsView => ({
  language: 'fr',
  auto_update_games: true,
  minimize_on_launch: false,
  library_dir: '/home/joueur/KORVENDIL',
  usage_stats: true,
  ...extra,
});

const messages = () => appStore.getState().toasts.map((t) => t.message);

beforeEach(() => {
  resetStore({ phase: 'ready', gamesById: { alpha: game('alpha'), beta: game('beta') } });
  provideFollowUps(pageFollowUps); // as the page's start does
});
afterEach(() => {
  cancelCatalogWait();
  install(null);
});

describe('guarded game commands', () => {
  it('sends one install per game while the first is running', async () => {
    const reply = deferred<unknown>();
    const adapter = scriptedAdapter({ install_game: () => reply.promise });
    install(adapter);
    const first = installGame('alpha');
    const second = installGame('alpha');
    const other = installGame('beta');
    expect(appStore.getState().pending).toEqual({ 'install_game:alpha': true, 'install_game:beta': true });
    reply.resolve(view('alpha', 'queued', { task: task('alpha', { phase: 'queued' }) }));
    expect(await second).toBeNull();
    await first;
    await other;
    expect(adapter.calls.map((c) => [c.command, c.args['game_id']])).toEqual([
      ['install_game', 'alpha'],
      ['install_game', 'beta'],
    ]);
    expect(appStore.getState().pending).toEqual({});
    expect(appStore.getState().views['alpha']?.state).toBe('queued');
  });

  it('reports a failure with the game, so that exe_missing offers Repair', async () => {
    install(scriptedAdapter({ launch_game: () => Promise.reject({ code: 'exe_missing', message: 'exécutable introuvable' }) }));
    expect(await launchGame('alpha')).toBeNull();
    expect(appStore.getState().toasts[0]?.action?.label).toBe('Réparer');
    expect(appStore.getState().pending).toEqual({});
  });

  it('a shell failure in plain text is reported as unknown', async () => {
    install(scriptedAdapter({}));
    await installGame('alpha');
    expect(messages()).toEqual([expect.stringContaining('Une erreur inattendue')]);
  });

  it('uninstall: toast and true when gone, false and silent when still installed', async () => {
    let still = true;
    install(
      scriptedAdapter({
        uninstall_game: () => (still ? view('alpha', 'installed', { installed: installed('alpha') }) : view('alpha', 'not_installed')),
      }),
    );
    expect(await uninstallGame('alpha')).toBe(false);
    expect(messages()).toEqual([]);
    still = false;
    expect(await uninstallGame('alpha')).toBe(true);
    expect(messages()).toEqual(['alpha a été désinstallé. Vos sauvegardes sont conservées.']);
  });

  it('a finished install raises one finish toast with Play', async () => {
    applyGameView(view('alpha', 'downloading', { task: task('alpha') }));
    const done = view('alpha', 'installed', { installed: installed('alpha'), task: task('alpha', { phase: 'completed' }) });
    applyGameView(done);
    applyGameView(done);
    expect(appStore.getState().toasts.map((t) => [t.tone, t.message, t.action?.label])).toEqual([
      ['success', 'alpha est prêt à être lancé.', 'Jouer'],
    ]);
  });

  it('a failed task toasts its title and error, with Retry or Open settings', () => {
    for (const [id, code] of [
      ['alpha', 'network'],
      ['beta', 'disk_space'],
    ] as const) {
      applyGameView(view(id, 'downloading', { task: task(id) }));
      applyGameView(view(id, 'failed', { task: task(id, { phase: 'failed', error: { code, message: '' } }) }));
    }
    expect(appStore.getState().toasts.map((t) => t.action?.label)).toEqual(['Réessayer', 'Ouvrir les paramètres']);
    expect(messages()[0]).toMatch(/^alpha · La connexion a été interrompue/);
  });
});

describe('toast buttons', () => {
  const failed = (id: string) => view(id, 'failed', { task: task(id, { phase: 'failed', error: { code: 'network', message: '' } }) });
  const done = (id: string) => view(id, 'installed', { installed: installed(id), task: task(id, { phase: 'completed' }) });
  const broken = (id: string) => view(id, 'broken', { installed: installed(id) });
  const finish = (last: ReturnType<typeof view>) => {
    applyGameView(view(last.game_id, 'downloading', { task: task(last.game_id) }));
    applyGameView(last);
  };

  it.each([
    ['a finished install plays the game', () => finish(done('alpha')), 'Jouer', 'launch_game'],
    ['a failed task retries the install', () => finish(failed('alpha')), 'Réessayer', 'install_game'],
    ['a missing executable repairs it', () => launchGame('alpha'), 'Réparer', 'install_game'],
    ['a broken verification repairs it', () => verifyGame('alpha'), 'Réparer', 'install_game'],
  ])('%s', async (_, raise, label, command) => {
    const adapter = scriptedAdapter({
      launch_game: () => Promise.reject({ code: 'exe_missing', message: '' }),
      verify_game: () => broken('alpha'),
      install_game: () => view('alpha', 'queued', { task: task('alpha', { phase: 'queued' }) }),
    });
    install(adapter);
    await raise();
    const [toast] = appStore.getState().toasts;
    expect(toast?.action?.label).toBe(label);
    adapter.calls.length = 0;
    toast?.action?.run();
    await flush();
    expect(adapter.calls.map((c) => [c.command, c.args['game_id']])).toEqual([[command, 'alpha']]);
  });
});

describe('verifyGame', () => {
  const ok = view('alpha', 'installed', { installed: installed('alpha') });

  it('the reply itself can be the outcome', async () => {
    install(scriptedAdapter({ verify_game: () => ok }));
    await verifyGame('alpha');
    expect(messages()).toEqual(['Les fichiers de alpha sont intacts.']);
  });

  it('an event before "verifying" was seen does not end the verification', async () => {
    const reply = deferred<unknown>();
    install(scriptedAdapter({ verify_game: () => reply.promise }));
    const running = verifyGame('alpha');
    handleEvent('game-changed', ok);
    expect(messages()).toEqual([]);
    handleEvent('game-changed', view('alpha', 'verifying', { installed: installed('alpha') }));
    handleEvent('game-changed', view('alpha', 'broken', { installed: installed('alpha') }));
    expect(appStore.getState().toasts.map((t) => [t.tone, t.action?.label])).toEqual([['warning', 'Réparer']]);
    reply.resolve(view('alpha', 'broken', { installed: installed('alpha') }));
    await running;
    expect(messages()).toHaveLength(1);
  });

  it('a failed call leaves the set, so a later event shows nothing', async () => {
    install(scriptedAdapter({ verify_game: () => Promise.reject({ code: 'busy', message: '' }) }));
    await verifyGame('alpha');
    handleEvent('game-changed', view('alpha', 'verifying'));
    handleEvent('game-changed', ok);
    expect(messages()).toEqual([expect.stringContaining('Une autre opération est en cours')]);
  });
});

describe('settings', () => {
  it('shows the patch at once, then the reply', async () => {
    const reply = deferred<unknown>();
    install(scriptedAdapter({ update_settings: () => reply.promise }));
    resetStore({ settings: settings(), lang: 'fr' });
    const saving = updateSettings({ language: 'en' });
    expect(appStore.getState().lang).toBe('en');
    reply.resolve(settings({ language: 'en', minimize_on_launch: true }));
    await saving;
    expect(appStore.getState().settings?.minimize_on_launch).toBe(true);
  });

  it('a failed save reads the settings back from the launcher', async () => {
    const adapter = scriptedAdapter({
      update_settings: () => Promise.reject({ code: 'io', message: '' }),
      get_settings: () => settings({ language: 'fr', auto_update_games: false }),
    });
    install(adapter);
    resetStore({ settings: settings({ language: 'fr' }), lang: 'fr' });
    expect(await updateSettings({ language: 'en' })).toBeNull();
    expect(adapter.calls.map((c) => c.command)).toEqual(['update_settings', 'get_settings']);
    expect(adapter.calls[0]?.args).toEqual({ patch: { language: 'en' } });
    expect(appStore.getState()).toMatchObject({ lang: 'fr', settings: { auto_update_games: false } });
    expect(messages()).toHaveLength(1);
  });

  it('restores the copy from before when the read-back fails too', async () => {
    install(scriptedAdapter({ update_settings: () => Promise.reject({ code: 'io', message: '' }) }));
    const before = settings({ language: 'fr' });
    resetStore({ settings: before, lang: 'fr' });
    await updateSettings({ language: 'en' });
    expect(appStore.getState().settings).toBe(before);
    expect(appStore.getState().lang).toBe('fr');
  });
});

describe('library folder and storage', () => {
  it('a reply before any progress event finishes the move at once', async () => {
    const adapter = scriptedAdapter({
      set_library_dir: () => settings({ library_dir: '/media/jeux/KORVENDIL' }),
      get_settings: () => settings({ library_dir: '/media/jeux/KORVENDIL' }),
      get_storage_info: () => ({ library_dir: '/media/jeux/KORVENDIL', free_bytes: 1, games_bytes: 0, downloads_bytes: 0, cache_bytes: 0 }),
    });
    install(adapter);
    expect(await setLibraryDir('/media/jeux', true)).toBe(true);
    await flush();
    expect(adapter.calls.map((c) => c.command)).toEqual(['set_library_dir', 'get_settings', 'get_storage_info']);
    expect(adapter.calls[0]?.args).toEqual({ path: '/media/jeux', move_games: true });
    expect(appStore.getState().libraryMove).toBeNull();
    expect(messages()).toEqual(['La bibliothèque utilise maintenant le nouveau dossier.']);
  });

  it('progress events keep the move open until the finishing event', async () => {
    const reply = deferred<unknown>();
    install(scriptedAdapter({ set_library_dir: () => reply.promise, get_settings: () => settings(), get_storage_info: () => null }));
    const moving = setLibraryDir('/media/jeux', false);
    handleEvent('library-move', { game_id: 'alpha', done: 1, total: 2, finished: false, error: null });
    expect(appStore.getState().libraryMove).toEqual({ path: '/media/jeux', moveGames: false, done: 1, total: 2, started: true });
    reply.resolve(settings());
    await moving;
    expect(appStore.getState().libraryMove).not.toBeNull();
    handleEvent('library-move', { game_id: null, done: 2, total: 2, finished: true, error: null });
    expect(appStore.getState().libraryMove).toBeNull();
    expect(messages()).toHaveLength(1);
  });

  it.each([
    [5_000_000, 1_000_000, 'Cache vidé : 3,8 Mo libérés.'],
    [0, 0, 'Le cache est déjà vide.'],
    [null, 0, 'Le cache est déjà vide.'],
  ])('clearCache from %s to %s bytes', async (before, after, message) => {
    const storage = (cache_bytes: number) => ({ library_dir: '/l', free_bytes: 0, games_bytes: 0, downloads_bytes: 0, cache_bytes });
    resetStore({ storage: before === null ? null : storage(before) });
    install(scriptedAdapter({ clear_cache: () => storage(after) }));
    await clearCache();
    expect(messages().map((m) => m.replace(/\u00a0/g, ' '))).toEqual([message]);
  });
});

describe('catalogue refresh and news', () => {
  it('refreshCatalog runs once at a time and stores the net status', async () => {
    const reply = deferred<unknown>();
    const adapter = scriptedAdapter({ refresh_catalog: () => reply.promise });
    install(adapter);
    resetStore({ catalogTimedOut: true });
    const first = refreshCatalog();
    expect(appStore.getState()).toMatchObject({ syncing: true, catalogTimedOut: false });
    expect(await refreshCatalog()).toBeNull();
    reply.resolve({ online: false, last_sync_at: null });
    await first;
    expect(appStore.getState()).toMatchObject({ syncing: false, net: { online: false } });
    expect(adapter.calls).toHaveLength(1);
  });

  it('markNewsRead marks locally, sends once, and keeps the marks on failure', async () => {
    const adapter = scriptedAdapter({ mark_news_read: () => Promise.reject({ code: 'network', message: '' }) });
    install(adapter);
    const items = [
      { id: 'A', read: false },
      { id: 'B', read: true },
      { id: 'C', read: false },
    ];
    resetStore({ news: { items, unread: 2, available: true } });
    await markNewsRead(['B']);
    expect(adapter.calls).toHaveLength(0);
    await markNewsRead(['A']);
    expect(appStore.getState().news).toMatchObject({ unread: 1, items: [{ read: true }, { read: true }, { read: false }] });
    await markNewsRead([], true);
    expect(adapter.calls.map((c) => c.args)).toEqual([{ ids: ['A'] }, { ids: [], all: true }]);
    expect(appStore.getState().news?.unread).toBe(0);
    expect(messages()).toEqual([]);
  });

  it('trackNews sends a view once per news item, other actions every time', async () => {
    const adapter = scriptedAdapter({ track_news: () => null });
    install(adapter);
    trackNews('N1', 'view');
    trackNews('N1', 'view');
    trackNews('N1', 'click');
    trackNews('N1', 'click');
    await flush();
    expect(adapter.calls.map((c) => c.args['action'])).toEqual(['view', 'click', 'click']);
  });

  it('openLink passes the game only when given', async () => {
    const adapter = scriptedAdapter({ open_link: () => null });
    install(adapter);
    await openLink('website');
    await openLink('trailer', 'alpha');
    expect(adapter.calls.map((c) => c.args)).toEqual([{ target: 'website' }, { target: 'trailer', game_id: 'alpha' }]);
  });
});

describe('callService', () => {
  it.each([
    ['a reply without a boolean ok', () => ({ ok: 'yes' }), 'server'],
    ['a network failure', () => Promise.reject({ code: 'network', message: '' }), 'network'],
    ['any other failure', () => Promise.reject('Command rate_game not found'), 'server'],
  ])('%s resolves with code %s and shows nothing', async (_, run, code) => {
    install(scriptedAdapter({ rate_game: run }));
    expect(await callService('rate_game', { game_id: 'alpha', score: 4 })).toEqual({
      ok: false,
      error: { code, message: '', fields: {} },
    });
    expect(messages()).toEqual([]);
  });

  it('an accepted reply carrying the community updates the store', async () => {
    const community = { available: true, games: {} };
    install(scriptedAdapter({ rate_game: () => ({ ok: true, community }) }));
    const reply = await callService('rate_game', { game_id: 'alpha', score: 4 });
    expect(reply.ok).toBe(true);
    expect(appStore.getState().community).toEqual(community);
  });
});
