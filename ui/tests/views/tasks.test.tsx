// The library and downloads screens: groups, update all, current task, queue, speed curve, history.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { HistoryEntry } from '../../src/core/appState';
import { historyKey } from '../../src/core/history';
import { fr } from '../../src/core/locales/fr';
import type { CatalogGame } from '../../src/core/types';
import { chartPoints, downloadTasks, splitTasks } from '../../src/views/downloads/downloadsModel';
import { DownloadsView, HistoryItem } from '../../src/views/downloads/DownloadsView';
import { libraryEntries, libraryGroup } from '../../src/views/library/libraryModel';
import { LibraryView } from '../../src/views/library/LibraryView';
import { catalog, flush, game, installed, resetStore, task, view } from '../helpers';
import { commandsOf, gameCore, readyStore } from './setup';

afterEach(() => {
  cleanup();
  resetStore();
});

const released = (id: string, revision = 1): CatalogGame =>
  game(id, { release: { id: `${id}-r${revision}`, version: `${revision}.0.0`, revision, size: 100, unpacked_size: 200, published_at: '', notes: null } });

describe('library groups', () => {
  const old = { installed: installed('g', 'R1', { revision: 1 }) };
  it.each([
    ['update offered', 'update_available', released('g'), 'updates'],
    ['revoked with a newer revision', 'revoked', released('g', 3), 'updates'],
    ['revoked without one', 'revoked', released('g', 1), 'attention'],
    ['downloading', 'downloading', released('g'), 'inProgress'],
    ['paused', 'paused', released('g'), 'inProgress'],
    ['broken', 'broken', released('g'), 'attention'],
    ['failed', 'failed', released('g'), 'attention'],
    ['running', 'running', released('g'), 'installed'],
  ] as const)('%s', (_, state, g, group) => {
    expect(libraryGroup(view('g', state, old), g)).toBe(group);
  });

  it('orders by last play (install time when never played), then by id', () => {
    const views = {
      b: view('b', 'installed', { installed: installed('b', 'R1', { installed_at: '2026-01-05T00:00:00Z' }) }),
      a: view('a', 'installed', { installed: installed('a', 'R1', { installed_at: '2026-01-05T00:00:00Z' }) }),
      c: view('c', 'installed', { installed: installed('c', 'R1', { last_played_at: '2026-02-01T00:00:00Z' }) }),
      d: view('d', 'not_installed'),
    };
    expect(libraryEntries(views, {}).map((e) => e.gameId)).toEqual(['c', 'a', 'b']);
  });
});

describe('the library screen', () => {
  it('updates every game that has an update with one button, shown from two games', async () => {
    const core = gameCore();
    const games = [released('a', 2), released('b', 2), released('c')];
    const updatable = (id: string) => view(id, 'update_available', { installed: installed(id) });
    readyStore(catalog(games), [updatable('a'), updatable('b'), view('c', 'installed', { installed: installed('c') })]);
    render(<LibraryView />);
    const all = screen.getByRole('button', { name: `${fr.action.updateAll} (2)` });
    expect(within(screen.getByRole('region', { name: fr.library.updates })).getAllByRole('article')).toHaveLength(2);
    fireEvent.click(all);
    await act(flush);
    expect(commandsOf(core, 'install_game')).toEqual([{ game_id: 'a' }, { game_id: 'b' }]);
    cleanup();
    readyStore(catalog(games), [updatable('a'), view('b', 'installed', { installed: installed('b') })]);
    render(<LibraryView />);
    expect(screen.queryByRole('button', { name: /Tout mettre à jour/ })).toBeNull();
  });

  it('notes a failed install with the text of its error and a removed game with its tag', () => {
    readyStore(catalog([released('a')]), [
      view('a', 'failed', { installed: installed('a'), task: task('a', { phase: 'failed', error: { code: 'hash_mismatch', message: '' } }) }),
      view('parti', 'installed', { installed: installed('parti') }),
    ]);
    render(<LibraryView />);
    expect(screen.getByText(fr.error.hash_mismatch)).toBeTruthy();
    expect(screen.getByText(fr.library.removedShort)).toBeTruthy();
    expect(screen.getByRole('link', { name: /Parti/ })).toBeTruthy();
  });

  it('shows the empty state without installed games', () => {
    readyStore(catalog([released('a')]), [view('a', 'not_installed')]);
    render(<LibraryView />);
    expect(screen.getByText(fr.library.emptyTitle)).toBeTruthy();
    expect(screen.getByRole('link', { name: fr.library.emptyAction }).getAttribute('href')).toBe('#/games');
  });
});

describe('downloads', () => {
  it('has no current task when the first task is paused, and queues both', () => {
    const views = {
      q: view('q', 'queued', { task: task('q', { phase: 'queued', created_at: '2026-02-01T10:00:02Z' }) }),
      p: view('p', 'paused', { task: task('p', { phase: 'paused', created_at: '2026-02-01T10:00:01Z', bytes_done: 30 }) }),
      done: view('done', 'installed', { task: task('done', { phase: 'completed' }) }),
    };
    const split = splitTasks(downloadTasks(views));
    expect(split.current).toBeNull();
    expect(split.queue.map((t) => t.game_id)).toEqual(['p', 'q']);

    readyStore(catalog([released('p'), released('q')]), Object.values(views));
    render(<DownloadsView />);
    expect(within(screen.getByRole('region', { name: fr.downloads.active })).getByText(fr.downloads.emptyTitle)).toBeTruthy();
    const items = within(screen.getByRole('region', { name: fr.downloads.queue })).getAllByRole('article');
    expect(items.map((i) => i.querySelectorAll('[role="progressbar"]').length)).toEqual([1, 0]);
    expect(items[1]!.textContent).toContain(fr.downloads.position(2));
  });

  it('draws the speed curve in a 240 by 48 drawing', () => {
    expect(chartPoints([0, 50, 100])).toBe('0.0,44.0 120.0,24.0 240.0,4.0');
    expect(chartPoints([0])).toBe('0.0,44.0');
    expect(chartPoints([0, 0])).toBe('0.0,44.0 240.0,44.0');
  });

  it('draws the curve from the second sample of the current download only', () => {
    const current = task('a', { speed_bps: 2048, eta_seconds: null });
    const key = historyKey(current);
    readyStore(catalog([released('a')]), [view('a', 'downloading', { task: current })], { speed: { key, samples: [100] } });
    const { container } = render(<DownloadsView />);
    expect(container.querySelector('.speed-chart')).toBeNull();
    expect(screen.getByText(fr.downloads.etaUnknown)).toBeTruthy();
    expect(container.querySelector('.dl-card__figures dd')!.textContent).toBe(fr.format.perSecond('2\u00a0Ko'));
    act(() => readyStore(catalog([released('a')]), [view('a', 'downloading', { task: current })], { speed: { key, samples: [100, 200] } }));
    expect(container.querySelector('.speed-chart polyline')!.getAttribute('points')).toBe('0.0,24.0 240.0,4.0');
    act(() => readyStore(catalog([released('a')]), [view('a', 'downloading', { task: current })], { speed: { key: 'other', samples: [1, 2, 3] } }));
    expect(container.querySelector('.speed-chart')).toBeNull();
  });

  it('offers a retry only while the failed game is still failed and released', async () => {
    const core = gameCore();
    const entry: HistoryEntry = { key: 'k', game_id: 'a', kind: 'install', version: '1.0.0', phase: 'failed', error: { code: 'network', message: '' }, bytes_total: 10, at: '2026-02-01T10:00:00Z' };
    readyStore(catalog([released('a')]), [view('a', 'failed', { task: task('a', { phase: 'failed' }) })]);
    render(<HistoryItem entry={entry} />);
    expect(screen.getByText(fr.error.network)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: fr.common.retry }));
    await act(flush);
    expect(commandsOf(core, 'install_game')).toEqual([{ game_id: 'a' }]);
    cleanup();
    readyStore(catalog([released('a')]), [view('a', 'installed', { installed: installed('a') })]);
    render(<HistoryItem entry={entry} />);
    expect(screen.queryByRole('button', { name: fr.common.retry })).toBeNull();
  });

  it('shows the empty state without tasks or history', () => {
    readyStore(catalog([released('a')]));
    render(<DownloadsView />);
    expect(screen.getByRole('link', { name: fr.downloads.emptyAction }).getAttribute('href')).toBe('#/games');
  });
});
