// The game screen, its main action button and task controls, and what the screen works out.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { appStore, currentI18n } from '../../src/core/appState';
import { computeGameAction } from '../../src/core/gameModel';
import { fr } from '../../src/core/locales/fr';
import { en } from '../../src/core/locales/en';
import type { GameState, GameView } from '../../src/core/types';
import { creditLead, creditWords, infoRows, releaseNoteLines, statusNote } from '../../src/views/game/detailModel';
import { editionAction, GameActionButton, TaskControls } from '../../src/views/game/GameActionButton';
import { GAME_SLOTS, GameScreen } from '../../src/views/game/GameScreen';
import { viewerIndex } from '../../src/views/game/parts';
import { catalog, flush, game, installed, resetStore, task, view } from '../helpers';
import { commandsOf, gameCore, readyStore } from './setup';

afterEach(() => {
  cleanup();
  resetStore();
  delete GAME_SLOTS.communitySection;
});

const withRelease = (version: string, revision = 1) =>
  game('g', { release: { id: 'R2', version, revision, size: 1000, unpacked_size: 5000, published_at: '2026-03-01T00:00:00Z', notes: null } });

describe('the main action button', () => {
  const cases: [string, GameState, Partial<GameView>, { action: string | null; text: string; disabled?: boolean; second?: string }][] = [
    ['not installed', 'not_installed', {}, { action: 'install', text: fr.action.install }],
    ['installed', 'installed', { installed: installed('g') }, { action: 'play', text: fr.action.play }],
    ['running', 'running', { installed: installed('g') }, { action: 'running', text: fr.action.running, disabled: true }],
    ['update offered', 'update_available', { installed: installed('g') }, { action: 'update', text: fr.action.update, second: fr.action.play }],
    ['broken', 'broken', { installed: installed('g') }, { action: 'repair', text: fr.action.repair }],
    ['revoked without a newer revision', 'revoked', { installed: installed('g') }, { action: 'unavailable', text: fr.action.unavailable, disabled: true }],
  ];
  it.each(cases)('%s', (_, state, extra, expected) => {
    readyStore(catalog([withRelease('1.0.0')]), [view('g', state, extra)]);
    const { container } = render(<GameActionButton gameId="g" />);
    const main = container.querySelector<HTMLButtonElement>('[data-action]')!;
    expect(main.getAttribute('data-action')).toBe(expected.action);
    expect(main.textContent).toBe(expected.text);
    expect(main.disabled).toBe(expected.disabled ?? false);
    const buttons = container.querySelectorAll('button');
    expect(buttons[1]?.textContent ?? null).toBe(expected.second ?? null);
  });

  it('shows the progress with its percentage and opens the downloads screen', () => {
    readyStore(catalog([withRelease('1.0.0')]), [view('g', 'downloading', { task: task('g', { bytes_done: 25, bytes_total: 100 }) })]);
    const { container } = render(<GameActionButton gameId="g" controls />);
    const progress = container.querySelector<HTMLButtonElement>('.btn--progress')!;
    expect(progress.textContent).toBe(`${fr.action.downloading}${fr.common.separator}25\u00a0%`);
    expect(progress.style.getPropertyValue('--p')).toBe('0.25');
    expect(progress.title).toBe(fr.action.viewDownloads);
    expect(screen.getByLabelText(fr.action.pause)).toBeTruthy();
    fireEvent.click(progress);
    expect(window.location.hash).toBe('#/downloads');
  });

  it('fills indeterminately while verifying without a task record', () => {
    readyStore(catalog([withRelease('1.0.0')]), [view('g', 'verifying', { installed: installed('g') })]);
    const { container } = render(<GameActionButton gameId="g" controls />);
    expect(container.querySelector('.btn--progress')!.classList.contains('btn--indeterminate')).toBe(true);
    expect(container.querySelector('.task-controls')).toBeNull();
  });

  it('reads "launching" on both buttons while a launch is pending, and sends nothing more', async () => {
    const core = gameCore();
    readyStore(catalog([withRelease('1.0.0')]), [view('g', 'update_available', { installed: installed('g') })], {
      pending: { 'launch_game:g': true },
    });
    const { container } = render(<GameActionButton gameId="g" />);
    const play = container.querySelector<HTMLButtonElement>('.btn--ghost')!;
    expect(play.textContent).toBe(fr.action.launching);
    fireEvent.click(play);
    fireEvent.click(container.querySelector<HTMLButtonElement>('[data-action="update"]')!);
    await act(flush);
    expect(commandsOf(core, 'launch_game')).toEqual([]);
    expect(commandsOf(core, 'install_game')).toEqual([{ game_id: 'g' }]);
  });

  it('installs nothing in the store edition', () => {
    const action = computeGameAction(view('g', 'not_installed'), withRelease('1.0.0'));
    expect(editionAction(action, 'store')).toMatchObject({ command: null, disabled: true, kind: 'install' });
    expect(editionAction(computeGameAction(view('g', 'unavailable'), null), 'store').label).toBe('notInStoreEdition');
    expect(editionAction(computeGameAction(view('g', 'installed'), null), 'store').command).toBe('launch_game');
  });
});

describe('task controls', () => {
  it.each([
    ['queued', ['pause', 'cancel'], []],
    ['downloading', ['pause', 'cancel'], []],
    ['paused', ['resume', 'cancel'], []],
    ['verifying', ['cancel'], []],
    ['installing', ['cancel'], ['cancel']],
    ['completed', [], []],
  ] as const)('in %s', (phase, shown, disabled) => {
    readyStore(null);
    const { container } = render(<TaskControls gameId="g" task={task('g', { phase })} labelled />);
    const buttons = [...container.querySelectorAll<HTMLButtonElement>('[data-control]')];
    expect(buttons.map((b) => b.dataset.control)).toEqual(shown);
    expect(buttons.filter((b) => b.disabled).map((b) => b.dataset.control)).toEqual(disabled);
  });
});

describe('information rows, notes and credits', () => {
  const i18n = () => currentI18n();

  it('keeps only rows with a value, in their order', () => {
    readyStore(null);
    const g = game('g', {
      release: { id: 'R2', version: '2.0.0', revision: 2, size: 2048, unpacked_size: 0, published_at: '', notes: null },
      players: { min: 2, max: 1 },
      controller_support: 'partial',
      age_rating: '  ',
      min_requirements: { fr: 'Processeur 2 GHz', en: '  ' },
    });
    const rows = infoRows(g, view('g', 'installed', { installed: installed('g', 'R1', { version: '1.0.0', size_bytes: 0 }) }), i18n());
    expect(rows.map((r) => [r.key, r.value])).toEqual([
      ['version', '2.0.0'],
      ['installedVersion', '1.0.0'],
      ['downloadSize', '2\u00a0Ko'],
      ['players', fr.game.players(2, 2)],
      ['controller', fr.game.controller.partial],
      ['requirements', 'Processeur 2 GHz'],
    ]);
    act(() => appStore.setState({ lang: 'en' }));
    const english = infoRows(g, view('g', 'not_installed'), i18n());
    expect(english.find((r) => r.key === 'requirements')).toMatchObject({ value: 'Processeur 2 GHz', lang: 'fr' });
    expect(english.some((r) => r.key === 'diskSize')).toBe(false);
  });

  it('drops list marks and empty lines from the release notes', () => {
    expect(releaseNoteLines('- Plus rapide\n\n•   Moins de bugs\n*\n  ')).toEqual(['Plus rapide', 'Moins de bugs']);
  });

  it.each([
    ['fr', 'Un jeu de', 'Alice', 'Un jeu d’', false],
    ['fr', 'Un jeu de', 'Élodie', 'Un jeu d’', false],
    ['fr', 'Un jeu de', 'œuvre', 'Un jeu d’', false],
    ['fr', 'Un jeu de', 'Bruno', 'Un jeu de', true],
    ['fr', 'Créé par', 'Alice', 'Créé par', true],
    ['en', 'A game by', 'Alice', 'A game by', true],
  ])('credit lead in %s: "%s" before %s', (lang, words, name, text, space) => {
    expect(creditLead(words, name, lang)).toEqual({ text, space });
  });

  it('reads the lead words out of the locale sentences', () => {
    expect(creditWords(fr.community.credit.game_by)).toBe('Un jeu de ');
    expect(creditWords(en.community.credit.developed_by)).toBe('Developed by ');
  });

  it('chooses the status note by state and edition', () => {
    const t = fr;
    const g = withRelease('2.0.0', 5);
    const old = { installed: installed('g', 'R1', { revision: 1 }) };
    expect(statusNote(g, view('g', 'revoked', old), 'desktop', t)).toEqual({ tone: 'warning', icon: 'shield', text: t.game.revokedUpdateNote('2.0.0') });
    expect(statusNote(withRelease('1.0.0', 1), view('g', 'revoked', old), 'desktop', t)?.tone).toBe('danger');
    expect(statusNote(g, view('g', 'broken', old), 'store', t)?.text).toBe(t.game.brokenNoteStore);
    expect(statusNote(g, view('g', 'unavailable'), 'store', t)?.text).toBe(t.game.notInStoreEditionNote);
    expect(statusNote(null, view('g', 'unavailable'), 'desktop', t)).toBeNull();
    expect(statusNote(g, view('g', 'failed', { task: task('g', { phase: 'failed', error: { code: 'disk_space', message: '' } }) }), 'desktop', t)?.text).toBe(t.error.disk_space);
    expect(statusNote(g, view('g', 'failed', { task: task('g', { phase: 'failed', error: { code: 'bizarre' as never, message: '' } }) }), 'desktop', t)?.text).toBe(t.error.unknown);
  });

  it('moves through the screenshots with wrap-around', () => {
    expect([viewerIndex('ArrowLeft', 0, 3), viewerIndex('ArrowRight', 2, 3), viewerIndex('Home', 2, 3), viewerIndex('End', 0, 3), viewerIndex('a', 0, 3)]).toEqual([2, 0, 0, 2, null]);
  });
});

describe('the game screen', () => {
  it('shows a game that left the catalogue with its installed record', async () => {
    GAME_SLOTS.communitySection = () => <p>communauté</p>;
    const core = gameCore();
    readyStore(catalog([]), [view('mon-vieux-jeu', 'installed', { installed: installed('mon-vieux-jeu') })]);
    render(<GameScreen route={{ name: 'game', id: 'mon-vieux-jeu' }} />);
    await act(flush);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Mon Vieux Jeu');
    expect(screen.getByText(fr.library.removedFromCatalog)).toBeTruthy();
    expect(screen.getByLabelText(fr.common.moreActions)).toBeTruthy();
    expect(screen.queryByText('communauté')).toBeNull();
    expect(commandsOf(core, 'track_view')).toEqual([{ game_id: 'mon-vieux-jeu' }]);
  });

  it('shows the not-found state for an unknown game and sends no view report', async () => {
    const core = gameCore();
    readyStore(catalog([game('autre')]));
    render(<GameScreen route={{ name: 'game', id: 'inconnu' }} />);
    await act(flush);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(fr.game.notFoundTitle);
    expect(screen.getByRole('link', { name: fr.game.notFoundAction }).getAttribute('href')).toBe('#/games');
    expect(commandsOf(core, 'track_view')).toEqual([]);
  });

  it('disables verify and uninstall while the game runs', async () => {
    gameCore();
    readyStore(catalog([withRelease('1.0.0')]), [view('g', 'running', { installed: installed('g') })]);
    render(<GameScreen route={{ name: 'game', id: 'g' }} />);
    await act(flush);
    expect(screen.getByText(fr.game.runningNote)).toBeTruthy();
    fireEvent.click(screen.getByLabelText(fr.common.moreActions));
    const menu = screen.getByRole('menu');
    const state = Object.fromEntries(within(menu).getAllByRole('menuitem').map((b) => [b.textContent, (b as HTMLButtonElement).disabled]));
    expect(state).toEqual({ [fr.action.verify]: true, [fr.action.openFolder]: false, [fr.action.uninstall]: true });
  });

  it('uninstalls only once the confirmation is accepted', async () => {
    const core = gameCore();
    readyStore(catalog([withRelease('1.0.0')]), [view('g', 'installed', { installed: installed('g') })]);
    render(<GameScreen route={{ name: 'game', id: 'g' }} />);
    await act(flush);
    fireEvent.click(screen.getByLabelText(fr.common.moreActions));
    fireEvent.click(screen.getByRole('menuitem', { name: fr.action.uninstall }));
    fireEvent.click(screen.getByRole('button', { name: fr.common.cancel }));
    expect(commandsOf(core, 'uninstall_game')).toEqual([]);
    fireEvent.click(screen.getByLabelText(fr.common.moreActions));
    fireEvent.click(screen.getByRole('menuitem', { name: fr.action.uninstall }));
    fireEvent.click(screen.getByRole('button', { name: fr.game.uninstallConfirm }));
    await act(flush);
    expect(commandsOf(core, 'uninstall_game')).toEqual([{ game_id: 'g' }]);
    expect(appStore.getState().views.g?.state).toBe('not_installed');
  });
});
