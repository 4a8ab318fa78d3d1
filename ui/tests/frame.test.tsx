// The frame's derived values and its elements' own rules: downloads pill,
// update banner, catalogue gate, scroll steps, search box, news bell, toasts.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../src/App';
import { appStore } from '../src/core/appState';
import { en } from '../src/core/locales/en';
import { fr } from '../src/core/locales/fr';
import { gamesRoute, navigate, type RouterLocation } from '../src/core/routes';
import { showToast } from '../src/core/toasts';
import type { NewsItem, UpdaterStatus } from '../src/core/types';
import { gateState } from '../src/frame/CatalogGate';
import { DownloadsPill } from '../src/frame/DownloadsPill';
import { NewsBell, unreadBadge } from '../src/frame/NewsBell';
import { scrollStep } from '../src/frame/scrollRestore';
import { isSearchShortcut, SearchBox, searchNavigation } from '../src/frame/SearchBox';
import { downloadsActivity } from '../src/frame/selectors';
import { ERROR_TOAST_MS, TOAST_MS, ToastStack } from '../src/frame/ToastStack';
import { sectionsFor } from '../src/frame/TopBar';
import { bannerShape } from '../src/frame/UpdateBanner';
import { catalog, game, resetStore, task, view } from './helpers';

beforeEach(() => resetStore());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  resetStore();
  document.body.innerHTML = '';
});

describe('downloads activity', () => {
  it.each([
    ['nothing going on', [view('a', 'installed')], null],
    ['waiting tasks only', [view('a', 'queued', { task: task('a', { phase: 'queued' }) }), view('b', 'paused', { task: task('b', { phase: 'paused' }) })], { fraction: null, waiting: 2 }],
    ['a download rounded down', [view('a', 'downloading', { task: task('a', { bytes_done: 4569, bytes_total: 10000 }) })], { fraction: 0.45, waiting: 0 }],
    [
      'the last active task wins',
      [
        view('a', 'downloading', { task: task('a', { bytes_done: 10, bytes_total: 100 }) }),
        view('b', 'verifying', { task: task('b', { phase: 'verifying', bytes_done: 0, bytes_total: 0 }) }),
        view('c', 'queued', { task: task('c', { phase: 'queued' }) }),
      ],
      { fraction: 0, waiting: 1 },
    ],
    ['a finished task is no activity', [view('a', 'failed', { task: task('a', { phase: 'failed' }) })], null],
  ])('%s', (_, views, expected) => {
    expect(downloadsActivity(Object.fromEntries(views.map((v) => [v.game_id, v])))).toEqual(expected);
  });

  it('shows the percentage with a spoken text, or the waiting count', () => {
    appStore.setState({ views: { a: view('a', 'downloading', { task: task('a', { bytes_done: 45, bytes_total: 100 }) }) } });
    const { container } = render(<DownloadsPill />);
    const pill = container.querySelector('.nav-pill')!;
    expect(pill.textContent).toBe('45\u00a0%');
    expect(pill.classList.contains('nav-pill--active')).toBe(true);
    expect(pill.getAttribute('aria-hidden')).toBe('true');
    expect(container.querySelector('.sr-only')!.textContent).toBe(`, ${fr.downloads.activity('45\u00a0%')}`);
    act(() => appStore.setState({ views: { a: view('a', 'queued', { task: task('a', { phase: 'queued' }) }) } }));
    expect(container.querySelector('.nav-pill')!.textContent).toBe('1');
    expect(container.querySelector('.sr-only')!.textContent).toBe(`, ${fr.downloads.activityQueued(1)}`);
  });
});

const updater = (extra: Partial<UpdaterStatus>): UpdaterStatus => ({
  state: 'ready',
  current_version: '1.0.0',
  version: '1.1.0',
  notes: null,
  progress: 1,
  blocked_reason: null,
  error: null,
  ...extra,
});

describe('update banner', () => {
  it.each([
    ['no status', null, null, null],
    ['store-managed', updater({ managed_by: 'microsoft_store' }), null, null],
    ['manual, available', updater({ managed_by: 'manual', state: 'available' }), null, 'manual'],
    ['manual, dismissed for this version', updater({ managed_by: 'manual', state: 'available' }), '1.1.0', null],
    ['manual, another version than dismissed', updater({ managed_by: 'manual', state: 'available', version: '1.2.0' }), '1.1.0', 'manual'],
    ['manual, no version', updater({ managed_by: 'manual', state: 'available', version: '' }), null, null],
    ['ready', updater({}), null, 'ready'],
    ['ready, dismissed', updater({}), '1.1.0', null],
    ['ready without version, dismissed as empty', updater({ version: null }), '', null],
    ['ready, a newer version than dismissed', updater({ version: '1.2.0' }), '1.1.0', 'ready'],
    ['installing cannot be dismissed', updater({ state: 'installing' }), '1.1.0', 'installing'],
    ['downloading', updater({ state: 'downloading' }), null, null],
  ])('%s', (_, status, dismissed, kind) => {
    expect(bannerShape(status, dismissed)?.kind ?? null).toBe(kind);
  });
});

describe('catalogue gate', () => {
  const base = { phase: 'ready' as const, catalog: null, net: { online: true, last_sync_at: null }, catalogTimedOut: false };
  it.each([
    ['loading', { ...base, phase: 'loading' as const, catalog: catalog([game('a')]) }, 'skeleton'],
    ['a catalogue with games', { ...base, catalog: catalog([game('a')]) }, 'ready'],
    ['an empty catalogue', { ...base, catalog: catalog([]) }, 'empty'],
    ['online, still waiting', base, 'skeleton'],
    ['online, the wait ran out', { ...base, catalogTimedOut: true }, 'firstRun'],
    ['offline', { ...base, net: { online: false, last_sync_at: null } }, 'firstRun'],
  ])('%s', (_, state, expected) => {
    expect(gateState(state)).toBe(expected);
  });
});

describe('scroll steps', () => {
  const at = (hash: string, kind: RouterLocation['kind']): RouterLocation => ({ hash, kind, route: { name: 'home' } });
  const offsets = new Map([['#/games', 640]]);
  it.each([
    ['the same hash', '#/games', at('#/games', 'push'), { kind: 'none' }],
    ['a query replaced', '#/games', at('#/games?q=ph', 'replace'), { kind: 'none' }],
    ['a query pushed', '#/', at('#/games?q=ph', 'push'), { kind: 'top' }],
    ['back to a recorded screen', '#/library', at('#/games', 'pop'), { kind: 'restore', top: 640 }],
    ['back to an unrecorded screen', '#/library', at('#/settings', 'pop'), { kind: 'restore', top: 0 }],
    ['a link to a new screen', '#/games', at('#/library', 'push'), { kind: 'top' }],
  ])('%s', (_, previous, next, step) => {
    expect(scrollStep(previous, next, offsets)).toEqual(step);
  });
});

describe('search box', () => {
  const key = (key: string, extra: Partial<KeyboardEvent> = {}, target: EventTarget | null = document.body) =>
    ({ key, ctrlKey: false, metaKey: false, altKey: false, target, ...extra }) as KeyboardEvent;

  it.each([
    ['Ctrl+K', key('k', { ctrlKey: true }), true],
    ['Cmd+K in capitals', key('K', { metaKey: true }), true],
    ['Ctrl+Alt+K', key('k', { ctrlKey: true, altKey: true }), false],
    ['"/" on the page', key('/'), true],
    ['"/" in a text field', key('/', {}, document.createElement('input')), false],
    ['"/" in a drop-down list', key('/', {}, document.createElement('select')), false],
    ['Ctrl+/', key('/', { ctrlKey: true }), false],
    ['k alone', key('k'), false],
  ])('%s opens the search: %s', (_, event, expected) => {
    expect(isSearchShortcut(event)).toBe(expected);
  });

  it('pushes the games route on the first non-blank text elsewhere, replaces on the games route', () => {
    expect(searchNavigation({ name: 'home' }, '  ')).toBeNull();
    expect(searchNavigation({ name: 'home' }, 'ph')).toEqual({ route: gamesRoute({ query: 'ph' }), replace: false });
    expect(searchNavigation(gamesRoute({ category: 'puzzle', sort: 'title', query: 'p' }), 'ph')).toEqual({
      route: gamesRoute({ category: 'puzzle', sort: 'title', query: 'ph' }),
      replace: true,
    });
  });

  it('does nothing on Ctrl+K while a modal dialog is open', () => {
    act(() => navigate({ name: 'home' }));
    render(<SearchBox />);
    const dialog = document.body.appendChild(document.createElement('dialog'));
    dialog.setAttribute('open', '');
    const event = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(document.body);
    dialog.remove();
    const again = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(again);
    expect(again.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(screen.getByRole('searchbox'));
  });

  it('follows a query changed from outside', () => {
    act(() => navigate(gamesRoute({ query: 'phare' })));
    render(<SearchBox />);
    expect(screen.getByRole<HTMLInputElement>('searchbox').value).toBe('phare');
    act(() => navigate(gamesRoute({ query: 'sel' })));
    expect(screen.getByRole<HTMLInputElement>('searchbox').value).toBe('sel');
    act(() => navigate({ name: 'library' }));
    expect(screen.getByRole<HTMLInputElement>('searchbox').value).toBe('');
  });
});

const item = (id: string, read: boolean): NewsItem => ({
  id,
  read,
  category: 'update',
  published_at: '2026-06-01T10:00:00Z',
  title: { fr: `Titre ${id}`, en: null },
  image: null,
});

describe('news bell', () => {
  it('counts "9+" above 9 unread and names the bell with the real number', () => {
    expect([unreadBadge(9), unreadBadge(10), unreadBadge(250)]).toEqual(['9', '9+', '9+']);
    appStore.setState({ news: { available: true, unread: 10, items: Array.from({ length: 10 }, (_, i) => item(`n${i}`, false)) } });
    render(<NewsBell />);
    const bell = screen.getByRole('button', { name: fr.news.bellUnread(10) });
    expect(bell.textContent).toBe('9+');
    fireEvent.click(bell);
    expect(screen.getByRole('dialog', { name: fr.news.latest }).querySelectorAll('.news-popover__item')).toHaveLength(5);
  });

  it('shows no count and a disabled mark-all with nothing unread, and the right empty text', () => {
    appStore.setState({ news: { available: false, unread: 0, items: [] } });
    render(<NewsBell />);
    const bell = screen.getByRole('button', { name: fr.news.bell });
    expect(bell.querySelector('.news-bell__count')).toBeNull();
    fireEvent.click(bell);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: fr.news.markAllRead }).disabled).toBe(true);
    expect(screen.getByText(fr.news.unavailable)).toBeTruthy();
  });
});

describe('toasts', () => {
  it('close by themselves after 6 s, 10 s for errors, and wait while under the pointer', () => {
    vi.useFakeTimers();
    render(<ToastStack />);
    act(() => {
      showToast('info', 'un');
      showToast('error', 'deux');
    });
    act(() => void vi.advanceTimersByTime(TOAST_MS - 1));
    expect(screen.queryByText('un')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText('un')).toBeNull();
    const error = screen.getByRole('alert');
    act(() => void vi.advanceTimersByTime(ERROR_TOAST_MS - TOAST_MS - 100));
    fireEvent.pointerEnter(error);
    act(() => void vi.advanceTimersByTime(60_000));
    expect(screen.queryByText('deux')).not.toBeNull();
    fireEvent.pointerLeave(error);
    act(() => void vi.advanceTimersByTime(ERROR_TOAST_MS - 1));
    expect(screen.queryByText('deux')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText('deux')).toBeNull();
  });

  it('run their action and then close', () => {
    const run = vi.fn();
    render(<ToastStack />);
    act(() => void showToast('success', 'prêt', { label: 'Jouer', run }));
    fireEvent.click(screen.getByRole('button', { name: 'Jouer' }));
    expect(run).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('prêt')).toBeNull();
  });
});

describe('frame', () => {
  it('leaves out the downloads section in the store edition', () => {
    expect(sectionsFor('desktop')).toEqual(['home', 'games', 'library', 'downloads', 'settings']);
    expect(sectionsFor('store')).toEqual(['home', 'games', 'library', 'settings']);
  });

  it('follows the interface language on the document and shows the failure screen alone', () => {
    render(<App />);
    expect(document.documentElement.lang).toBe('fr');
    act(() => appStore.setState({ lang: 'en' }));
    expect(document.documentElement.lang).toBe('en');
    expect(screen.getByRole('navigation').getAttribute('data-pad-sections')).toBe('');
    act(() => appStore.setState({ phase: 'fatal' }));
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(en.fatal.title);
    expect(document.getElementById('main')!.classList.contains('fatal')).toBe(true);
  });
});
