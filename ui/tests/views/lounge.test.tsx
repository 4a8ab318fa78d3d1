// The players' lounge dialog and the lounge profile against a scripted core.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '../../src/core/appState';
import { en } from '../../src/core/locales/en';
import { fr } from '../../src/core/locales/fr';
import { ChatDialog } from '../../src/views/lounge/ChatDialog';
import { ChatProfileSection } from '../../src/views/lounge/ChatProfileSection';
import { chatText, coolDownLeft, filterMessages, type ChatMessage, type ChatProfile } from '../../src/views/lounge/model';
import { catalog, game, resetStore } from '../helpers';
import { commandsOf, gameCore, readyStore } from './setup';

const presence = { available: true, presence: true, chat: true, profiles: true, counters: null, interval: 30 };
const profile: ChatProfile = { pseudonym: 'Lou', status: 'active', suspended_until: null, locked: false, can_change_at: null };
const msg = (id: string, game_id: string | null, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  author: `Auteur ${id}`,
  mine: false,
  at: '2026-06-01T12:00:00Z',
  text: { fr: `Bonjour ${id}`, en: `Hello ${id}` },
  game_id,
  ...extra,
});
const templates = [
  { code: 'salut', text: { fr: 'Salut !', en: 'Hi!' }, game: 'optional' },
  { code: 'reco', text: { fr: 'Je recommande', en: 'I recommend' }, game: 'required' },
];

/** Settles pending replies under fake timers. */
const settle = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
});

afterEach(() => {
  cleanup();
  resetStore();
  vi.useRealTimers();
});

describe('lounge rules', () => {
  const messages = [msg('1', null), msg('2', 'a'), msg('3', 'b')];
  it.each([
    ['all', ['1', '2', '3']],
    ['general', ['1']],
    ['a', ['2']],
    ['z', []],
  ])('the filter %s keeps %j', (filter, ids) => {
    expect(filterMessages(messages, filter).map((m) => m.id)).toEqual(ids);
  });

  it('counts the cool-down down in whole seconds from its start, never below 0', () => {
    expect(coolDownLeft(30, 1000, 1000)).toBe(30);
    expect(coolDownLeft(30, 1000, 1999)).toBe(30);
    expect(coolDownLeft(30, 1000, 2000)).toBe(29);
    expect(coolDownLeft(30, 1000, 100_000)).toBe(0);
  });

  it('shows English texts only for an English interface, falling back to French', () => {
    expect(chatText({ fr: 'Salut', en: 'Hi' }, 'en')).toBe('Hi');
    expect(chatText({ fr: 'Salut', en: '' }, 'en')).toBe('Salut');
    expect(chatText({ fr: 'Salut', en: 'Hi' }, 'fr')).toBe('Salut');
  });
});

function lounge(feed: Record<string, unknown> = {}, replies: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const core = gameCore({
    chat_feed: () => ({ ok: true, messages: [msg('1', null), msg('2', 'a', { mine: true })], templates, profile, next_post_in: 0, poll: 10, ...feed }),
    chat_post: () => ({ ok: true, next_post_in: 30 }),
    ...replies,
  });
  readyStore(catalog([game('a', { title: { fr: 'Alpha', en: 'Alpha EN' } })]), [], { presence, chatOpen: { gameId: null } });
  render(<ChatDialog />);
  return core;
}

const sendButton = () => screen.getByRole('button', { name: fr.live.chat.send }) as HTMLButtonElement;

describe('the lounge', () => {
  it('posts, then waits out the cool-down of the reply second by second', async () => {
    const core = lounge();
    await settle();
    await act(async () => {
      fireEvent.click(sendButton());
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(commandsOf(core, 'chat_post')).toEqual([{ template: 'salut', game_id: null }]);
    expect(screen.getByText(fr.live.chat.wait(30))).toBeTruthy();
    expect(sendButton().disabled).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(screen.getByText(fr.live.chat.wait(29))).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(29_000);
    });
    expect(screen.queryByText(/Patientez/)).toBeNull();
    expect(sendButton().disabled).toBe(false);
    await act(async () => {
      fireEvent.click(sendButton());
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByText(fr.live.chat.wait(30))).toBeTruthy();
    expect(appStore.getState().toasts.map((t) => t.message)).toContain(fr.live.chat.sent);
  });

  it('starts from the feed cool-down and polls on the feed period', async () => {
    const core = lounge({ next_post_in: 12, poll: 5 });
    await settle();
    expect(screen.getByText(fr.live.chat.wait(12))).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    // The first wait is the default 10 s; the next ones follow the feed's 5 s.
    expect(commandsOf(core, 'chat_feed').length).toBe(2);
    expect(screen.getByText(fr.live.chat.wait(2))).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    expect(commandsOf(core, 'chat_feed').length).toBe(3);
  });

  it('needs a game for a template that requires one', async () => {
    const core = lounge();
    await settle();
    fireEvent.change(screen.getByLabelText(fr.live.chat.message), { target: { value: 'reco' } });
    expect(screen.getByText(fr.live.chat.gameRequired)).toBeTruthy();
    expect(sendButton().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText(fr.live.chat.game), { target: { value: 'a' } });
    expect(screen.queryByText(fr.live.chat.gameRequired)).toBeNull();
    await act(async () => {
      fireEvent.click(sendButton());
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(commandsOf(core, 'chat_post')).toEqual([{ template: 'reco', game_id: 'a' }]);
  });

  it('filters the log, and says when a game has no message', async () => {
    lounge();
    await settle();
    const filter = screen.getByLabelText(fr.live.chat.filter);
    fireEvent.change(filter, { target: { value: 'general' } });
    expect([...document.querySelectorAll('.chat__msg')].map((e) => e.querySelector('.chat__text')?.firstChild?.textContent)).toEqual(['Bonjour 1']);
    fireEvent.change(filter, { target: { value: 'a' } });
    expect(document.querySelectorAll('.chat__msg.is-mine')).toHaveLength(1);
    act(() => appStore.setState({ catalog: catalog([game('a'), game('b')]), gamesById: { a: game('a'), b: game('b') } }));
    fireEvent.change(filter, { target: { value: 'b' } });
    expect(screen.getByText(fr.live.chat.emptyFilter)).toBeTruthy();
  });

  it('closes itself when the lounge closes', async () => {
    lounge();
    await settle();
    act(() => appStore.setState({ presence: { ...presence, chat: false } }));
    expect(appStore.getState().chatOpen).toBeNull();
    expect(document.querySelector('#chat-title')).toBeNull();
  });

  it('shows a suspended profile instead of the composer', async () => {
    lounge({ profile: { ...profile, status: 'suspended', suspended_until: null } });
    await settle();
    expect(screen.getByText(fr.live.profile.suspended())).toBeTruthy();
    expect(screen.queryByRole('button', { name: fr.live.chat.send })).toBeNull();
  });

  it.each([
    ['chat_disabled', fr.community.error.chat_disabled],
    ['network', fr.live.chat.unavailable],
  ])('a feed refused with %s shows %j', async (code, text) => {
    lounge({}, { chat_feed: () => ({ ok: false, error: { code, message: '', fields: {} } }) });
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it.each([...Object.entries(fr.community.error), ['no_such_code', fr.community.error.server]])(
    'a post refused with %s shows its own text',
    async (code, text) => {
      lounge({}, { chat_post: () => ({ ok: false, error: { code, message: 'texte du service', fields: {} } }) });
      await settle();
      await act(async () => {
        fireEvent.click(sendButton());
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(screen.getByRole('alert').textContent).toBe(text);
    },
  );

  it('reports and blocks the messages of others', async () => {
    const core = lounge({}, { chat_report: () => ({ ok: true }), chat_block: () => ({ ok: false, error: { code: 'too_many_blocks', message: '', fields: {} } }) });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: fr.live.chat.reportTitle('Auteur 1') }));
    fireEvent.change(screen.getByLabelText(fr.live.chat.reason), { target: { value: 'insult' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.live.chat.reportSend }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(commandsOf(core, 'chat_report')).toEqual([{ message_id: '1', reason: 'insult' }]);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: fr.live.chat.block }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(appStore.getState().toasts.map((t) => [t.tone, t.message])).toEqual([
      ['success', fr.live.chat.reported],
      ['error', fr.community.error.too_many_blocks],
    ]);
  });
});

describe('the lounge profile', () => {
  function section(me: Record<string, unknown>, replies: Record<string, (a: Record<string, unknown>) => unknown> = {}, lang = 'fr') {
    const core = gameCore({ chat_me: () => ({ ok: true, limits: { min: 3, max: 20, change_days: 7 }, ...me }), chat_blocks: () => ({ ok: true, blocks: [] }), ...replies });
    readyStore(catalog([]), [], { presence, lang });
    render(<ChatProfileSection />);
    return core;
  }

  it.each([
    ['fr', 'Ce pseudonyme est réservé.', 'Ce pseudonyme est réservé.'],
    ['fr', '   ', fr.live.profile.invalid],
    ['en', 'Ce pseudonyme est réservé.', en.live.profile.invalid],
  ])('in %s, a refused nickname with the message %j shows %j', async (lang, message, shown) => {
    const core = section({ profile: null }, { chat_set_pseudonym: () => ({ ok: false, error: { code: 'invalid', message: '', fields: { pseudonym: message } } }) }, lang);
    await settle();
    const t = lang === 'en' ? en : fr;
    fireEvent.change(screen.getByLabelText(t.live.profile.label), { target: { value: ' Admin ' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: t.live.profile.save }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(commandsOf(core, 'chat_set_pseudonym')).toEqual([{ pseudonym: ' Admin ' }]);
    expect(document.querySelector('#profile-name-error')?.textContent).toBe(shown);
  });

  it('keeps saving off for an unchanged name and shows the counter against the limit', async () => {
    section({ profile, limits: { min: 3, max: 16, change_days: 7 } });
    await settle();
    expect((screen.getByRole('button', { name: fr.live.profile.save }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText(fr.live.profile.label), { target: { value: ' Lou  ' } });
    expect((screen.getByRole('button', { name: fr.live.profile.save }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector('.field__counter')?.textContent).toBe('3 / 16');
    expect((screen.getByLabelText(fr.live.profile.label) as HTMLInputElement).maxLength).toBe(20);
  });

  it('hides the form of a suspended or locked profile', async () => {
    section({ profile: { ...profile, status: 'suspended', suspended_until: '2026-07-01T10:00:00Z', locked: true } });
    await settle();
    expect(screen.getByText(/^Profil suspendu jusqu'au/)).toBeTruthy();
    expect(screen.getByText(fr.live.profile.locked)).toBeTruthy();
    expect(screen.queryByLabelText(fr.live.profile.label)).toBeNull();
  });

  it('unblocks a player and shows the returned list', async () => {
    const core = section(
      { profile },
      {
        chat_blocks: () => ({ ok: true, blocks: [{ id: 'b1', pseudonym: 'Rival' }, { id: 'b2', pseudonym: 'Autre' }] }),
        chat_unblock: () => ({ ok: true, blocks: [{ id: 'b2', pseudonym: 'Autre' }] }),
      },
    );
    await settle();
    await act(async () => {
      fireEvent.click(screen.getAllByRole('button', { name: fr.live.profile.unblock })[0]!);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(commandsOf(core, 'chat_unblock')).toEqual([{ block_id: 'b1' }]);
    expect(screen.queryByText('Rival')).toBeNull();
    expect(screen.getByText('Autre')).toBeTruthy();
  });

  it('shows nothing while profiles are closed', () => {
    gameCore({});
    readyStore(catalog([]), [], { presence: { ...presence, profiles: false } });
    const { container } = render(<ChatProfileSection />);
    expect(container.innerHTML).toBe('');
  });
});
