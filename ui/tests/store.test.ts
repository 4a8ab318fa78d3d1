import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore, type HistoryEntry } from '../src/core/appState';
import { historyEntryFor, historyKey, upsertHistory } from '../src/core/history';
import { CATALOG_WAIT_MS, cancelCatalogWait } from '../src/core/catalogWait';
import { startPage } from '../src/core/page';
import { applyGameViewPatch, applySnapshot } from '../src/core/reducers';
import { createStore, shallowEqual } from '../src/core/store';
import { dismissToast, reportError, showToast } from '../src/core/toasts';
import type { BootstrapReply, GameView } from '../src/core/types';
import { catalog, deferred, flush, game, install, installed, resetStore, scriptedAdapter, task, view } from './helpers';

beforeEach(() => resetStore());
afterEach(() => {
  cancelCatalogWait();
  install(null);
  vi.useRealTimers();
});

describe('createStore', () => {
  it('notifies only when a key changes, once per change', () => {
    const store = createStore({ a: 1, b: NaN as number });
    const seen: number[] = [];
    store.subscribe(() => seen.push(store.getState().a));
    store.setState({ a: 1 });
    store.setState({ b: NaN });
    store.setState(() => null);
    expect(seen).toEqual([]);
    store.setState((s) => ({ a: s.a + 1 }));
    expect(seen).toEqual([2]);
  });

  it('calls the subscribers present at the change, and unsubscribes', () => {
    const store = createStore({ n: 0 });
    const calls: string[] = [];
    const off = store.subscribe(() => {
      calls.push('first');
      store.subscribe(() => calls.push('late'));
    });
    store.setState({ n: 1 });
    expect(calls).toEqual(['first']);
    off();
    store.setState({ n: 2 });
    expect(calls).toEqual(['first', 'late']);
  });

  it.each([
    [{ a: 1 }, { a: 1 }, true],
    [[1, 2], [1, 2], true],
    [[1], { 0: 1 }, false],
    [{ a: {} }, { a: {} }, false],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [null, {}, false],
  ])('shallowEqual(%j, %j) is %s', (a, b, expected) => {
    expect(shallowEqual(a, b)).toBe(expected);
  });
});

const bootstrapReply = (extra: Partial<BootstrapReply> = {}): BootstrapReply => ({
  app_version: '1.8.0',
  system_locale: 'en-GB',
  settings: { language: 'system', auto_update_games: true, minimize_on_launch: false, library_dir: null, usage_stats: true },
  catalog: catalog([game('alpha'), game('beta')]),
  net: { online: true, last_sync_at: null },
  games: [view('alpha', 'not_installed'), view('beta', 'not_installed')],
  ...extra,
});

describe('startPage', () => {
  it('applies events that arrive during bootstrap after the snapshot, in order', async () => {
    const reply = deferred<BootstrapReply>();
    const adapter = scriptedAdapter({ bootstrap: () => reply.promise });
    const started = startPage({ getAdapter: async () => adapter });
    await flush();
    expect([...adapter.listeners.keys()]).toEqual([
      'catalog-updated',
      'net-status',
      'game-changed',
      'game-exited',
      'library-move',
      'updater-status',
      'news-updated',
      'community-updated',
      'presence-updated',
    ]);
    adapter.emit('game-changed', view('alpha', 'queued', { task: task('alpha', { phase: 'queued' }) }));
    adapter.emit('game-changed', view('alpha', 'downloading', { task: task('alpha') }));
    expect(appStore.getState().phase).toBe('loading');
    reply.resolve(bootstrapReply());
    await started;
    const s = appStore.getState();
    expect(s.phase).toBe('ready');
    expect(s.lang).toBe('en');
    expect(s.views['alpha']?.state).toBe('downloading');
    expect(adapter.calls.map((c) => c.command)).toEqual(['bootstrap']);
  });

  it('hands the actions to the events: a finished library move reads the settings and storage again', async () => {
    const adapter = scriptedAdapter({ bootstrap: () => bootstrapReply(), get_settings: () => bootstrapReply().settings, get_storage_info: () => null });
    await startPage({ getAdapter: async () => adapter });
    appStore.setState({ libraryMove: { path: '/media/jeux', moveGames: true, done: 1, total: 2, started: true } });
    adapter.emit('library-move', { done: 2, total: 2, finished: true, error: null });
    await flush();
    expect(adapter.calls.map((c) => c.command)).toEqual(['bootstrap', 'get_settings', 'get_storage_info']);
  });

  it('handles events at once once the snapshot is applied', async () => {
    const adapter = scriptedAdapter({ bootstrap: () => bootstrapReply() });
    await startPage({ getAdapter: async () => adapter });
    adapter.emit('game-changed', view('beta', 'queued', { task: task('beta', { phase: 'queued' }) }));
    expect(appStore.getState().views['beta']?.state).toBe('queued');
  });

  it('ends the fatal phase with the failure reason, and a retry drops the old subscriptions', async () => {
    const first = scriptedAdapter({});
    await startPage({ getAdapter: async () => first });
    expect(appStore.getState()).toMatchObject({ phase: 'fatal', fatalReason: null });
    await startPage({ getAdapter: () => Promise.reject({ reason: 'bridge-missing' }) });
    expect(appStore.getState()).toMatchObject({ phase: 'fatal', fatalReason: 'bridge-missing' });
    expect([...first.listeners.values()].every((set) => set.size === 0)).toBe(true);
  });

  it('shows one back-online toast per return, none while staying online', async () => {
    const adapter = scriptedAdapter({ bootstrap: () => bootstrapReply() });
    await startPage({ getAdapter: async () => adapter });
    adapter.emit('net-status', { online: true, last_sync_at: null });
    expect(appStore.getState().toasts).toEqual([]);
    adapter.emit('net-status', { online: false, last_sync_at: null });
    adapter.emit('net-status', { online: true, last_sync_at: null });
    expect(appStore.getState().toasts.map((t) => t.message)).toEqual(['Back online.']);
  });

  it.each([
    [true, true],
    [false, false],
  ])('online %s without a catalogue: timed out after 12 s is %s', async (online, timedOut) => {
    vi.useFakeTimers();
    const adapter = scriptedAdapter({ bootstrap: () => bootstrapReply({ catalog: null, games: [], net: { online, last_sync_at: null } }) });
    await startPage({ getAdapter: async () => adapter });
    await vi.advanceTimersByTimeAsync(CATALOG_WAIT_MS - 1);
    expect(appStore.getState().catalogTimedOut).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(appStore.getState().catalogTimedOut).toBe(timedOut);
  });

  it('a catalogue arriving in time stops the wait', async () => {
    vi.useFakeTimers();
    const adapter = scriptedAdapter({ bootstrap: () => bootstrapReply({ catalog: null, games: [] }) });
    await startPage({ getAdapter: async () => adapter });
    adapter.emit('catalog-updated', { catalog: catalog([game('alpha')]), net: { online: true, last_sync_at: 'x' }, games: [] });
    await vi.advanceTimersByTimeAsync(CATALOG_WAIT_MS * 2);
    expect(appStore.getState()).toMatchObject({ catalogTimedOut: false, net: { last_sync_at: 'x' } });
    expect(Object.keys(appStore.getState().gamesById)).toEqual(['alpha']);
  });
});

describe('history entries', () => {
  const downloading = view('alpha', 'downloading', { task: task('alpha') });
  const finished = (phase: 'completed' | 'failed' | 'cancelled') =>
    view('alpha', phase === 'failed' ? 'failed' : 'not_installed', {
      task: task('alpha', { phase, error: phase === 'failed' ? { code: 'disk_space', message: 'plein' } : { code: 'io', message: '' } }),
    });

  it.each<[string, GameView | undefined, GameView, Partial<HistoryEntry> | null]>([
    ['finished after active', downloading, finished('completed'), { phase: 'completed', error: null }],
    ['failed keeps its error', downloading, finished('failed'), { phase: 'failed', error: { code: 'disk_space', message: 'plein' } }],
    ['cancelled drops the error', downloading, finished('cancelled'), { phase: 'cancelled', error: null }],
    ['finished without a previous view', undefined, finished('completed'), null],
    ['finished repeated', finished('completed'), finished('completed'), null],
    ['another task finished', view('alpha', 'downloading', { task: task('alpha', { created_at: 'other' }) }), finished('completed'), null],
    [
      'vanished, installed with the release',
      downloading,
      view('alpha', 'installed', { installed: installed('alpha', 'R1') }),
      { phase: 'completed' },
    ],
    ['vanished, state failed', downloading, view('alpha', 'failed'), { phase: 'failed', error: { code: 'unknown', message: '' } }],
    [
      'vanished, another release installed',
      downloading,
      view('alpha', 'installed', { installed: installed('alpha', 'R0') }),
      { phase: 'cancelled' },
    ],
    ['vanished from a finished view', finished('failed'), view('alpha', 'not_installed'), null],
    ['still active', downloading, view('alpha', 'paused', { task: task('alpha', { phase: 'paused' }) }), null],
  ])('%s', (_, previous, next, expected) => {
    const entry = historyEntryFor(previous, next);
    if (expected === null) expect(entry).toBeNull();
    else expect(entry).toMatchObject({ game_id: 'alpha', kind: 'install', version: '1.0.0', bytes_total: 100, ...expected });
  });

  it('keys tell apart tasks of the same second by kind and release', () => {
    const base = task('alpha');
    const keys = new Set([
      historyKey(base),
      historyKey({ ...base, kind: 'update' }),
      historyKey({ ...base, release_id: 'R2' }),
    ]);
    expect(keys.size).toBe(3);
  });

  it('updates an entry in place without a second finish, and keeps 50', () => {
    const entries = Array.from({ length: 50 }, (_, i) => ({ key: `k${i}` }) as HistoryEntry);
    const replaced = upsertHistory(entries, { key: 'k7', phase: 'failed' } as HistoryEntry);
    expect(replaced).toHaveLength(50);
    expect(replaced[7]).toMatchObject({ phase: 'failed' });
    const added = upsertHistory(entries, { key: 'new' } as HistoryEntry);
    expect(added.map((e) => e.key).slice(0, 2)).toEqual(['new', 'k0']);
    expect(added).toHaveLength(50);

    resetStore({ gamesById: { alpha: game('alpha') }, views: { alpha: downloading } });
    const first = applyGameViewPatch(appStore.getState(), finished('completed'));
    expect(first.finished).not.toBeNull();
    appStore.setState({ ...first.patch, views: { alpha: downloading } });
    const again = applyGameViewPatch(appStore.getState(), finished('completed'));
    expect(again.finished).toBeNull();
    expect(again.patch.history).toHaveLength(1);
  });

  it('a cleared history is not refilled by the finished record the core repeats', () => {
    resetStore({ gamesById: { alpha: game('alpha') }, views: { alpha: finished('completed') }, history: [] });
    const result = applyGameViewPatch(appStore.getState(), finished('completed'));
    expect(result.finished).toBeNull();
    expect(result.patch.history).toEqual([]);
  });

  it('hides a view outside the catalogue that is neither installed nor active', () => {
    resetStore({ gamesById: { alpha: game('alpha') } });
    const gone = applyGameViewPatch(appStore.getState(), view('ghost', 'not_installed'));
    expect(gone.patch.views).toEqual({});
    const kept = applyGameViewPatch(appStore.getState(), view('ghost', 'installed', { installed: installed('ghost') }));
    expect(Object.keys(kept.patch.views)).toEqual(['ghost']);
  });

  it('a snapshot before the page is ready keeps only failures', () => {
    const previous = {
      alpha: view('alpha', 'downloading', { task: task('alpha') }),
      beta: view('beta', 'downloading', { task: task('beta') }),
    };
    resetStore({ views: previous });
    const games = [finished('failed'), view('beta', 'not_installed', { task: task('beta', { phase: 'completed' }) })];
    expect(applySnapshot(appStore.getState(), catalog([game('alpha'), game('beta')]), games).history.map((e) => e.game_id)).toEqual([
      'alpha',
    ]);
    appStore.setState({ phase: 'ready' });
    expect(applySnapshot(appStore.getState(), catalog([game('alpha'), game('beta')]), games).history).toHaveLength(2);
  });

  it('collects speed samples of the downloading task, 60 at most', () => {
    resetStore({ gamesById: { alpha: game('alpha') } });
    for (let i = 0; i < 70; i++) {
      const { patch } = applyGameViewPatch(appStore.getState(), view('alpha', 'downloading', { task: task('alpha', { speed_bps: i }) }));
      appStore.setState(patch);
    }
    const speed = appStore.getState().speed;
    expect(speed?.samples).toHaveLength(60);
    expect(speed?.samples[59]).toBe(69);
    const { patch } = applyGameViewPatch(appStore.getState(), view('alpha', 'downloading', { task: task('alpha', { created_at: 'b', speed_bps: 5 }) }));
    expect(patch.speed?.samples).toEqual([5]);
  });
});

describe('toasts', () => {
  it('keeps one toast per text and the last four', () => {
    showToast('info', 'a');
    showToast('info', 'b');
    const again = showToast('error', 'a');
    expect(appStore.getState().toasts.map((t) => [t.message, t.id === again])).toEqual([
      ['b', false],
      ['a', true],
    ]);
    for (const m of ['c', 'd', 'e']) showToast('info', m);
    expect(appStore.getState().toasts.map((t) => t.message)).toEqual(['a', 'c', 'd', 'e']);
    dismissToast(again);
    expect(appStore.getState().toasts.map((t) => t.message)).toEqual(['c', 'd', 'e']);
  });

  it.each([
    ['cancelled', undefined, null],
    ['network', undefined, undefined],
    ['disk_space', undefined, 'Ouvrir les paramètres'],
    ['launcher_outdated', 'alpha', 'Ouvrir les paramètres'],
    ['exe_missing', 'alpha', 'Réparer'],
    ['exe_missing', undefined, undefined],
  ] as const)('reportError %s (game %s) offers %s', (code, gameId, label) => {
    reportError({ code, message: 'texte du cœur' }, gameId);
    const toasts = appStore.getState().toasts;
    if (label === null) return expect(toasts).toEqual([]);
    expect(toasts).toHaveLength(1);
    expect(toasts[0]?.tone).toBe('error');
    expect(toasts[0]?.message).not.toContain('texte du cœur');
    expect(toasts[0]?.action?.label).toBe(label);
  });
});
