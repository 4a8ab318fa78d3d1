// The settings screen: its rules, the library change, optimistic settings and the diagnostics.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { appStore, currentI18n } from '../../src/core/appState';
import { i18nFor } from '../../src/core/i18n';
import { fr } from '../../src/core/locales/fr';
import type { SettingsView as Settings, StorageReport, UpdaterStatus } from '../../src/core/types';
import { diagnosticsCopyText, diagnosticsRows, installedSummary, lacksSpace, storageParts, storageSegments, updaterLine } from '../../src/views/settings/model';
import { SettingsView } from '../../src/views/settings/SettingsView';
import { catalog, deferred, flush, game, installed, resetStore, task, view } from '../helpers';
import { commandsOf, gameCore, readyStore } from './setup';

afterEach(() => {
  cleanup();
  resetStore();
});

const settings: Settings = {
  language: 'fr',
  auto_update_games: false,
  minimize_on_launch: true,
  library_dir: '/home/jo/Jeux',
  default_library_dir: '/home/jo/Jeux',
  usage_stats: true,
};
const storage: StorageReport = { library_dir: '/home/jo/Jeux', free_bytes: 5000, games_bytes: 300, downloads_bytes: 0, cache_bytes: 100 };

describe('installed summary', () => {
  it.each([
    ['a paused task blocks', [view('a', 'paused', { task: task('a', { phase: 'paused' }) })], true],
    ['a queued task blocks', [view('a', 'queued', { task: task('a', { phase: 'queued' }) })], true],
    ['a download blocks', [view('a', 'downloading', { task: task('a') })], true],
    ['a running game blocks', [view('a', 'running', { installed: installed('a') })], true],
    ['a finished task does not block', [view('a', 'installed', { installed: installed('a'), task: task('a', { phase: 'completed' }) })], false],
  ])('%s', (_, views, blocked) => {
    expect(installedSummary(Object.fromEntries(views.map((v) => [v.game_id, v]))).blocked).toBe(blocked);
  });

  it('counts installed games and their sizes; room is lacking only when moving games', () => {
    const summary = installedSummary({ a: view('a', 'installed', { installed: installed('a', 'R1', { size_bytes: 700 }) }), b: view('b', 'not_installed') });
    expect(summary).toEqual({ count: 1, bytes: 700, blocked: false });
    expect(lacksSpace(summary, true, 699)).toBe(true);
    expect(lacksSpace(summary, false, 699)).toBe(false);
    expect(lacksSpace({ count: 0, bytes: 0, blocked: false }, true, 0)).toBe(false);
  });
});

describe('storage bar', () => {
  it('has no segment when every part is 0, and drops empty parts otherwise', () => {
    const zero = { ...storage, games_bytes: 0, cache_bytes: 0 };
    expect(storageSegments(storageParts(zero, 'desktop'))).toEqual([]);
    expect(storageSegments(storageParts(storage, 'desktop'))).toEqual([
      { part: 'games', bytes: 300, share: 0.75 },
      { part: 'cache', bytes: 100, share: 0.25 },
    ]);
    expect(storageParts(storage, 'store').map((p) => p.part)).toEqual(['games', 'cache']);
  });
});

describe('updater status line', () => {
  const { t, fmt } = i18nFor('fr', 'fr-FR');
  const status = (extra: Partial<UpdaterStatus>): UpdaterStatus => ({
    state: 'idle',
    current_version: '1.0.0',
    version: '1.2.0',
    notes: null,
    progress: null,
    blocked_reason: null,
    error: null,
    ...extra,
  });
  it.each([
    [status({ state: 'checking' }), fr.settings.updater.checking],
    [status({ state: 'available' }), fr.settings.updater.available('1.2.0')],
    [status({ state: 'available', managed_by: 'manual' }), fr.settings.updater.availableManual('1.2.0')],
    [status({ state: 'downloading', progress: 0.5 }), fr.settings.updater.downloading('1.2.0', '50\u00a0%')],
    [status({ state: 'downloading' }), fr.settings.updater.downloadingUnknown('1.2.0')],
    [status({ state: 'ready' }), fr.settings.updater.ready('1.2.0')],
    [status({ state: 'installing' }), fr.settings.updater.installing],
    [status({ state: 'error' }), fr.settings.updater.error],
    [status({ state: 'whatever' }), fr.settings.updater.idle],
    [null, fr.settings.updater.idle],
  ])('%#', (s, line) => {
    expect(updaterLine(t, fmt, s)).toBe(line);
  });
});

describe('diagnostics rows', () => {
  const { t, fmt } = i18nFor('fr', 'fr-FR');
  const base = {
    app_version: '1.8.0',
    distribution: 'desktop',
    online: false,
    server: 'https://example.test',
    last_sync_at: null,
    last_attempt_at: null,
    catalog_generated_at: null,
    catalog_source: null,
    catalog_games: 12,
    displayed_games: 11,
    installed_games: 3,
    bundled_games: null,
    unavailable_games: 0,
    last_error: null,
    bundle_rejected: [],
    os: null,
    sync_period_minutes: 30,
  };
  const g = fr.settings.diagnostics;

  it('lists the fixed rows in order and leaves out the optional ones', () => {
    const rows = diagnosticsRows(t, fmt, base);
    expect(rows.map((r) => r.key)).toEqual(['version', 'distribution', 'connection', 'lastSync', 'lastAttempt', 'generated', 'source', 'serverGames', 'displayedGames', 'installedGames', 'error']);
    expect(rows.find((r) => r.key === 'connection')?.value).toBe(`${g.offline} (https://example.test)`);
    expect(rows.find((r) => r.key === 'lastSync')?.value).toBe(g.never);
    expect(rows.find((r) => r.key === 'source')?.value).toBe(g.sourceNone);
    expect(rows.find((r) => r.key === 'error')?.value).toBe(g.noError);
  });

  it('adds the bundled games, the last error, the refused bundles and the system when known', () => {
    const rows = diagnosticsRows(t, fmt, {
      ...base,
      bundled_games: 2,
      unavailable_games: 1,
      last_error: { code: 'network', message: 'délai dépassé' },
      bundle_rejected: [
        { game_id: 'a', reason: 'signature' },
        { game_id: 'b', reason: 'format' },
      ],
      os: { family: 'linux-debian', build: 1200, arch: 'x86_64' },
      catalog_source: 'cache',
    });
    const value = (key: string) => rows.find((r) => r.key === key)?.value;
    expect(value('bundledGames')).toBe('2');
    expect(value('unavailableGames')).toBe('1');
    expect(value('error')).toBe(`${fr.error.network} (network : délai dépassé)`);
    expect(value('rejected')).toBe('a (signature) ; b (format)');
    expect(value('system')).toBe('linux-debian 1200 x86_64');
    expect(value('source')).toBe(g.sourceCache);
    expect(diagnosticsRows(t, fmt, { ...base, last_error: { code: 'weird', message: 'x' } }).find((r) => r.key === 'error')?.value).toBe('weird (weird : x)');
  });

  it('copies a title line and one line per row', () => {
    const rows = diagnosticsRows(t, fmt, base);
    const lines = diagnosticsCopyText(t, rows).split('\n');
    expect(lines[0]).toBe(`KORVENDIL — ${g.title}`);
    expect(lines[1]).toBe(`${g.version} : 1.8.0`);
    expect(lines).toHaveLength(rows.length + 1);
  });
});

describe('the settings screen', () => {
  it('shows a refused change at once and takes it back', async () => {
    const reply = deferred<never>();
    const core = gameCore({
      get_storage_info: () => storage,
      update_settings: () => reply.promise,
      get_settings: () => Promise.reject({ code: 'io', message: 'x' }),
    });
    readyStore(catalog([]), [], { settings });
    render(<SettingsView />);
    const minimize = screen.getByRole('switch', { name: fr.settings.games.minimize });
    fireEvent.click(minimize);
    expect(minimize.getAttribute('aria-checked')).toBe('false');
    await act(async () => {
      reply.reject({ code: 'io', message: 'disque' });
      await flush();
    });
    expect(screen.getByRole('switch', { name: fr.settings.games.minimize }).getAttribute('aria-checked')).toBe('true');
    expect(appStore.getState().settings).toEqual(settings);
    expect(commandsOf(core, 'update_settings')).toEqual([{ patch: { minimize_on_launch: false } }]);
    expect(appStore.getState().toasts.map((x) => x.tone)).toContain('error');
  });

  it('switches the language at once', async () => {
    gameCore({ get_storage_info: () => storage, update_settings: (a) => ({ ...settings, ...(a['patch'] as object) }) });
    readyStore(catalog([]), [], { settings });
    render(<SettingsView />);
    fireEvent.change(screen.getByLabelText(fr.settings.language.label), { target: { value: 'en' } });
    expect(appStore.getState().lang).toBe('en');
    await act(flush);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Settings');
  });

  const chooseFolder = async (free: number, views = [view('a', 'installed', { installed: installed('a', 'R1', { size_bytes: 1000 }) })]) => {
    const core = gameCore({
      get_storage_info: () => storage,
      choose_library_dir: () => ({ path: '/mnt/disque', free_bytes: free }),
      set_library_dir: () => ({ ...settings, library_dir: '/mnt/disque/KORVENDIL' }),
      get_settings: () => settings,
    });
    readyStore(catalog([game('a')]), views, { settings });
    render(<SettingsView />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.settings.library.change }));
      await flush();
    });
    return core;
  };

  it('refuses a move into a folder without room until the move is switched off', async () => {
    const core = await chooseFolder(999);
    const confirm = () => screen.getAllByRole('button', { name: fr.settings.library.confirm }).at(-1) as HTMLButtonElement;
    expect(document.querySelector('.dialog .note--danger')?.textContent).toBe(fr.settings.library.notEnoughSpace(currentI18n().fmt.bytes(1000)));
    expect(confirm().disabled).toBe(true);
    fireEvent.click(screen.getByRole('checkbox', { name: fr.settings.library.moveGames }));
    expect(confirm().disabled).toBe(false);
    await act(async () => {
      fireEvent.click(confirm());
      await flush();
    });
    expect(commandsOf(core, 'set_library_dir')).toEqual([{ path: '/mnt/disque', move_games: false }]);
  });

  it('cannot confirm while a game runs', async () => {
    await chooseFolder(1e9, [view('a', 'running', { installed: installed('a') })]);
    expect(document.querySelector('.dialog .note--warning')?.textContent).toBe(fr.settings.library.blocked);
    expect((screen.getAllByRole('button', { name: fr.settings.library.confirm }).at(-1) as HTMLButtonElement).disabled).toBe(true);
  });

  it('offers no move without installed games and sends the move off', async () => {
    const core = await chooseFolder(0, []);
    expect(screen.queryByRole('checkbox', { name: fr.settings.library.moveGames })).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getAllByRole('button', { name: fr.settings.library.confirm }).at(-1)!);
      await flush();
    });
    expect(commandsOf(core, 'set_library_dir')).toEqual([{ path: '/mnt/disque', move_games: false }]);
  });

  it('loads the diagnostics once when first opened, and again with the refresh flag', async () => {
    const core = gameCore({ get_storage_info: () => storage, get_diagnostics: () => ({ app_version: '1.8.0', sync_period_minutes: 30 }) });
    readyStore(catalog([]), [], { settings });
    const { container } = render(<SettingsView />);
    const details = container.querySelector('details.diagnostics') as HTMLDetailsElement;
    for (let i = 0; i < 2; i++) {
      await act(async () => {
        details.open = !details.open;
        fireEvent(details, new Event('toggle'));
        await flush();
      });
    }
    await act(async () => {
      details.open = true;
      fireEvent(details, new Event('toggle'));
      await flush();
    });
    expect(commandsOf(core, 'get_diagnostics')).toEqual([{}]);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.settings.diagnostics.refresh }));
      await flush();
    });
    expect(commandsOf(core, 'get_diagnostics')).toEqual([{}, { refresh: true }]);
    expect(screen.getByText(fr.settings.diagnostics.period(30))).toBeTruthy();
  });

  it('shows only the version and the manager in the msix edition', async () => {
    gameCore({ get_storage_info: () => storage });
    readyStore(catalog([]), [], { settings, edition: 'msix', appVersion: '2.0.0' });
    const { container } = render(<SettingsView />);
    const section = container.querySelector('#settings-updater')!;
    expect(section.textContent).toBe(
      fr.settings.updater.title + fr.settings.updater.current('2.0.0') + fr.settings.updater.storeManagedLauncher,
    );
    await act(flush);
  });

  it('draws an empty bar and a legend of zeros for an empty disk', async () => {
    gameCore({ get_storage_info: () => ({ ...storage, games_bytes: 0, cache_bytes: 0, free_bytes: 0 }) });
    readyStore(catalog([]), [], { settings });
    const { container } = render(<SettingsView />);
    await act(flush);
    expect(container.querySelectorAll('.storage-bar__segment')).toHaveLength(0);
    expect([...container.querySelectorAll('.storage-legend__item .tabular')].map((e) => e.textContent)).toEqual(Array(4).fill('0\u00a0octets'));
  });
});
