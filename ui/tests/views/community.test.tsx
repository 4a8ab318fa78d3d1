// The rating, reviews and feedback views against a scripted core.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '../../src/core/appState';
import { en } from '../../src/core/locales/en';
import { fr } from '../../src/core/locales/fr';
import type { CommunityView } from '../../src/core/types';
import { CommunitySection } from '../../src/views/community/CommunitySection';
import { FeedbackDialog } from '../../src/views/community/FeedbackDialog';
import { clipWidth, starFill, StarInput, starKeyTarget, StarRow } from '../../src/views/community/Stars';
import { catalog, flush, game, resetStore } from '../helpers';
import { commandsOf, gameCore, readyStore } from './setup';

afterEach(() => {
  cleanup();
  resetStore();
});

function community(mine: Record<string, unknown> = {}, extra: Partial<CommunityView> = {}): CommunityView {
  return {
    available: true,
    enabled: { ratings: true, reviews: true, feedback: true },
    games: { g: { average: 4, count: 4, distribution: [0, 0, 0, 1, 2, 1], reviews: 3 } },
    mine: { ratings: {}, played: ['g'], reviews: {}, reported: [], nickname: null, ...mine },
    device: 'linux',
    ...extra,
  };
}

const review = (id: number, extra: Record<string, unknown> = {}) => ({
  id,
  nickname: `Auteur${id}`,
  rating: 4,
  published_at: '2026-01-01T00:00:00Z',
  body: 'Premier paragraphe.\n\n\nSecond paragraphe.',
  language: 'fr',
  experience: { platform: 'linux', controller: true },
  reply: null,
  ...extra,
});

const pageReply = (page: number, pages: number, reviews = [review(page)]) => ({ ok: true, page: { reviews, page, pages, total: pages * 20 }, cached_at: null });

async function renderSection(c: CommunityView, replies: Record<string, (args: Record<string, unknown>) => unknown> = {}, online = true) {
  const core = gameCore({ get_reviews: (a) => pageReply(Number(a['page']), 3), get_feedback_tech: () => null, ...replies });
  readyStore(catalog([game('g')]), [], { community: c, net: { online, last_sync_at: null } });
  const utils = render(<CommunitySection gameId="g" title="Le Jeu" />);
  await act(flush);
  return { core, ...utils };
}

describe('stars', () => {
  it('fills each star by the part of the score above it, in hundredths of its box', () => {
    expect([0, 1, 2, 3, 4].map((i) => starFill(3.46, i))).toEqual([1, 1, 1, expect.closeTo(0.46, 5), 0]);
    expect(clipWidth(starFill(3.46, 3))).toBe(11.04);
    const { container } = render(<StarRow value={2.5} />);
    expect(container.querySelectorAll('.star--on')).toHaveLength(3);
    const ids = [...container.querySelectorAll('linearGradient, clipPath')].map((e) => e.id);
    expect(new Set(ids).size).toBe(10);
  });

  it.each([
    ['ArrowRight', 3, 4],
    ['ArrowRight', 5, null],
    ['ArrowLeft', 0, null],
    ['ArrowLeft', 1, 0],
    ['Home', 4, 0],
    ['End', 1, 5],
    ['Enter', 2, null],
  ])('%s from %i goes to %s', (key, from, to) => {
    expect(starKeyTarget(key, from)).toBe(to);
  });

  it('moves the tab stop with the arrows without choosing, and chooses on click', () => {
    const chosen: number[] = [];
    resetStore();
    render(<StarInput value={null} label="Noter" onChange={(s) => chosen.push(s)} />);
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => b.tabIndex)).toEqual([-1, 0, -1, -1, -1, -1]);
    buttons[1]!.focus();
    const right = fireEvent.keyDown(buttons[1]!, { key: 'ArrowRight' });
    expect(right).toBe(false);
    expect(document.activeElement).toBe(buttons[2]);
    expect(fireEvent.keyDown(buttons[2]!, { key: 'End' })).toBe(false);
    expect(fireEvent.keyDown(buttons[5]!, { key: 'ArrowRight' })).toBe(true);
    expect(chosen).toEqual([]);
    fireEvent.click(buttons[0]!);
    expect(chosen).toEqual([0]);
  });
});

describe('the rating panel', () => {
  it('asks a player who never launched the game to play first', async () => {
    await renderSection(community({ played: [] }));
    const group = screen.getByRole('group', { name: fr.community.rateGroup('Le Jeu') });
    expect(within(group).getAllByRole('button').every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(screen.getAllByText(fr.community.playFirst).length).toBeGreaterThan(0);
    expect((screen.getByRole('button', { name: new RegExp(fr.community.write) }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('takes 0 stars as a real rating and offers to remove it', async () => {
    const { core } = await renderSection(community(), {
      rate_game: (a) => ({ ok: true, community: community({ ratings: { g: a['score'] } }) }),
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.rateOption(0, fr.community.labels[0]!) }));
      await flush();
    });
    expect(commandsOf(core, 'rate_game')).toEqual([{ game_id: 'g', score: 0 }]);
    expect(screen.getAllByRole('status').map((s) => s.textContent)).toContain(fr.community.ratingSaved(fr.community.labels[0]!));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.removeRating }));
      await flush();
    });
    expect(commandsOf(core, 'rate_game').at(-1)).toEqual({ game_id: 'g', score: null });
  });

  it.each([
    ['network', fr.community.rateNeedsConnection],
    ['play_first', fr.community.error.play_first],
    ['strange', fr.community.error.server],
  ])('shows the refusal %s by its text', async (code, text) => {
    await renderSection(community(), { rate_game: () => ({ ok: false, error: { code, message: 'ignored', fields: {} } }) });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.rateOption(3, fr.community.labels[3]!) }));
      await flush();
    });
    expect(screen.getAllByRole('status').map((s) => s.textContent)).toContain(text);
  });
});

describe('the reviews panel', () => {
  it('pages through the reviews and reloads page 1 after a withdrawal from page 3', async () => {
    const { core } = await renderSection(community({ reviews: { g: { id: 999, at: '2026-01-02T00:00:00Z' } } }), {
      withdraw_review: () => ({ ok: true, community: community() }),
    });
    expect(screen.getByText(fr.community.pageOf(1, 3))).toBeTruthy();
    for (let i = 0; i < 2; i++) {
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: fr.community.nextPage }));
        await flush();
      });
    }
    expect((screen.getByRole('button', { name: fr.community.nextPage }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.withdraw }));
      await flush();
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.withdrawConfirm }));
      await flush();
    });
    expect(commandsOf(core, 'get_reviews').map((a) => a['page'])).toEqual([1, 2, 3, 1]);
    expect(commandsOf(core, 'withdraw_review')).toEqual([{ game_id: 'g', remove_rating: false }]);
    expect(screen.getAllByRole('status').map((s) => s.textContent)).toContain(fr.community.withdrawn);
  });

  it('marks a local copy with its date, and keeps writing possible offline', async () => {
    await renderSection(community(), { get_reviews: () => ({ ...pageReply(1, 1), cached_at: '2026-01-03T10:00:00Z' }) }, false);
    expect(document.querySelector('.reviews .note--warning')?.textContent).toMatch(/^Hors connexion/);
    expect(screen.getByText(fr.community.needConnection)).toBeTruthy();
    expect((screen.getByRole('button', { name: new RegExp(fr.community.write) }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ['network', fr.community.reviewsOffline],
    ['disabled', fr.community.reviewsUnavailable],
  ])('a load refused with %s shows its note', async (code, text) => {
    await renderSection(community(), { get_reviews: () => ({ ok: false, error: { code, message: '', fields: {} } }) });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('splits a review into paragraphs and reports it with a reason', async () => {
    const { core } = await renderSection(community(), { report_review: () => ({ ok: false, error: { code: 'invalid', message: '', fields: { details: '' } } }) });
    expect([...document.querySelectorAll('.review__body p')].map((p) => p.textContent)).toEqual(['Premier paragraphe.', 'Second paragraphe.']);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.reportOf('Auteur1') }));
      await flush();
    });
    fireEvent.click(screen.getByRole('radio', { name: fr.community.reasons.other }));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.reportSend }));
      await flush();
    });
    expect(screen.getByText(fr.community.reportDetailsMissing)).toBeTruthy();
    expect(commandsOf(core, 'report_review')).toEqual([]);
    fireEvent.change(screen.getByLabelText(fr.community.reportDetails), { target: { value: '  pub  ' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.reportSend }));
      await flush();
    });
    expect(commandsOf(core, 'report_review')).toEqual([{ review_id: 1, reason: 'other', details: 'pub' }]);
    expect(screen.getByText(fr.community.form.checkField(fr.community.reportDetails))).toBeTruthy();
  });
});

describe('the review form', () => {
  const open = async (submit: (a: Record<string, unknown>) => unknown, lang = 'fr') => {
    const result = await renderSection(community({ nickname: 'Lou' }), { submit_review: submit });
    if (lang === 'en') act(() => appStore.setState({ lang: 'en' }));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: new RegExp(lang === 'en' ? en.community.write : fr.community.write) }));
      await flush();
    });
    return result;
  };

  it('shows the problems on the first attempt and sends nothing', async () => {
    const { core } = await open(() => ({ ok: true }));
    fireEvent.change(screen.getByLabelText(fr.community.form.nickname), { target: { value: 'jo@x' } });
    fireEvent.change(screen.getByLabelText(fr.community.form.body), { target: { value: 'voir mon-jeu.io vite' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.form.send }));
      await flush();
    });
    expect(screen.getByText(fr.community.form.problems.nickname_chars)).toBeTruthy();
    expect(screen.getByText(fr.community.form.problems.body_links)).toBeTruthy();
    expect(commandsOf(core, 'submit_review')).toEqual([]);
  });

  it('sends the trimmed review with the experience and language', async () => {
    const { core } = await open(() => ({ ok: true, community: community({ reviews: { g: { id: 5, at: '' } } }) }));
    expect((screen.getByLabelText(fr.community.form.nickname) as HTMLInputElement).value).toBe('Lou');
    fireEvent.change(screen.getByLabelText(fr.community.form.body), { target: { value: '  Un très beau jeu !  ' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.form.send }));
      await flush();
    });
    expect(commandsOf(core, 'submit_review')).toEqual([
      { game_id: 'g', review: { nickname: 'Lou', body: 'Un très beau jeu !', experience: { platform: 'linux', controller: false }, language: 'fr' } },
    ]);
    expect(screen.getAllByRole('status').map((s) => s.textContent)).toContain(fr.community.form.sent);
  });

  it.each([
    ['fr', 'Ce pseudonyme est réservé.'],
    ['en', en.community.form.checkField(en.community.form.nickname)],
  ])('shows a field refusal in %s as %j', async (lang, text) => {
    await open(() => ({ ok: false, error: { code: 'invalid', message: '', fields: { nickname: 'Ce pseudonyme est réservé.' } } }), lang);
    const t = lang === 'en' ? en : fr;
    fireEvent.change(screen.getByLabelText(t.community.form.body), { target: { value: 'Un très beau jeu !' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: t.community.form.send }));
      await flush();
    });
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the other refusals in the general line', async () => {
    await open(() => ({ ok: false, error: { code: 'review_exists', message: '', fields: {} } }));
    fireEvent.change(screen.getByLabelText(fr.community.form.body), { target: { value: 'Un très beau jeu !' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.form.send }));
      await flush();
    });
    expect(screen.getByRole('alert').textContent).toBe(fr.community.error.review_exists);
  });
});

describe('the feedback form', () => {
  it('sends with the technical information only when loaded and chosen', async () => {
    const core = gameCore({
      get_feedback_tech: () => ({ launcher_version: '1.8.0', os: 'linux', arch: 'x64' }),
      send_feedback: () => ({ ok: true, reference: 'KV-00042' }),
    });
    readyStore(catalog([]), [], { community: community() });
    let closed = 0;
    render(<FeedbackDialog open gameId={null} onClose={() => (closed += 1)} />);
    await act(flush);
    expect((screen.getByLabelText(fr.community.feedback.category) as HTMLSelectElement).value).toBe('launcher_bug');
    expect(screen.getByText('Linux')).toBeTruthy();
    fireEvent.change(screen.getByLabelText(fr.community.feedback.subject), { target: { value: 'Plantage' } });
    fireEvent.change(screen.getByLabelText(fr.community.feedback.description), { target: { value: 'Il se ferme tout de suite.' } });
    fireEvent.click(screen.getByRole('checkbox', { name: fr.community.feedback.tech }));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.community.feedback.send }));
      await flush();
    });
    expect(commandsOf(core, 'send_feedback')).toEqual([
      { feedback: { kind: 'bug', category: 'launcher_bug', game_id: null, title: 'Plantage', description: 'Il se ferme tout de suite.', include_tech: true } },
    ]);
    expect(appStore.getState().toasts.map((x) => x.message)).toEqual([fr.community.feedback.sent('KV-00042')]);
    expect(closed).toBe(1);
  });
});

describe('the community section', () => {
  it.each([
    ['missing', null],
    ['unavailable', { ...community(), available: false }],
    ['all switched off', community({}, { enabled: { ratings: false, reviews: false, feedback: false } })],
  ])('shows nothing when the community is %s', async (_, c) => {
    const { container } = await renderSection(c as CommunityView);
    expect(container.innerHTML).toBe('');
  });
});
