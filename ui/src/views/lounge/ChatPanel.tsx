// The lounge: the message log with its filter, and the composer of templates.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { chatFeed, chatPost, closeChat } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import { navigate } from '../../core/routes';
import { useStore } from '../../core/store';
import { showToast } from '../../core/toasts';
import type { ServiceReply } from '../../core/types';
import { FormAlert } from '../../elements/FormField';
import { Icon } from '../../elements/Icon';
import { SelectField } from '../../elements/SelectField';
import { serviceErrorText } from '../../elements/textRules';
import { useI18n } from '../game/hooks';
import { LoungeMessage, loungeTitle } from './LoungeMessage';
import { DEFAULT_POLL_S, chatText, chosenTemplate, coolDownLeft, filterMessages, gameChoices, gameModeOf, readFeed, type ChatFeed, type ChatProfile } from './model';

type Refusal = Extract<ServiceReply, { ok: false }>['error'];

const selectCatalog = (s: AppState) => s.catalog;

/** Close the lounge and show the profile section of the settings. */
export function chooseNickname(): void {
  closeChat();
  navigate({ name: 'settings' });
  requestAnimationFrame(() => document.getElementById('settings-profile')?.scrollIntoView({ block: 'start' }));
}

export function ProfileGate({ profile, onChoose, children }: { profile: ChatProfile | null; onChoose: () => void; children: ReactNode }) {
  const { t, fmt } = useI18n();
  if (!profile)
    return (
      <div className="profile-gate">
        <p>{t.live.chat.needProfile}</p>
        <button type="button" className="btn btn--ghost btn--sm" onClick={onChoose}>
          <Icon name="user" />
          <span>{t.live.chat.chooseProfile}</span>
        </button>
      </div>
    );
  if (profile.status === 'banned')
    return (
      <p className="note note--warning">
        <Icon name="alert" />
        <span>{t.live.profile.banned}</span>
      </p>
    );
  if (profile.status === 'suspended')
    return (
      <p className="note note--warning">
        <Icon name="alert" />
        <span>{t.live.profile.suspended(profile.suspended_until ? fmt.dateTime(profile.suspended_until) : null)}</span>
      </p>
    );
  return <>{children}</>;
}

interface CoolDown {
  start: number;
  at: number;
}

export function ChatPanel({ initialGame }: { initialGame: string | null }) {
  const { t, lang } = useI18n();
  const catalog = useStore(appStore, selectCatalog);
  const [feed, setFeed] = useState<ChatFeed | null>(null);
  const [loadError, setLoadError] = useState<Refusal | null>(null);
  const [filter, setFilter] = useState<string>(initialGame ?? 'all');
  const [code, setCode] = useState<string | null>(null);
  const [game, setGame] = useState<string>(initialGame ?? '');
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<Refusal | null>(null);
  const [coolDown, setCoolDown] = useState<CoolDown | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const coolDownStarted = useRef(false);
  const alive = useRef(true);
  const poll = useRef(DEFAULT_POLL_S);
  const log = useRef<HTMLDivElement>(null);

  const startCoolDown = (seconds: number) => {
    coolDownStarted.current = true;
    const at = Date.now();
    setNow(at);
    setCoolDown({ start: seconds, at });
  };

  const load = async () => {
    const reply = await chatFeed();
    if (!alive.current) return;
    if (reply.ok) {
      const next = readFeed(reply);
      poll.current = next.poll;
      setFeed(next);
      setLoadError(null);
      if (next.next_post_in > 0 && !coolDownStarted.current) startCoolDown(next.next_post_in);
    } else setLoadError(reply.error);
  };

  useEffect(() => {
    alive.current = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const schedule = () => {
      timer = setTimeout(() => {
        if (!document.hidden) void load();
        schedule();
      }, poll.current * 1000);
    };
    void load();
    schedule();
    return () => {
      alive.current = false;
      if (timer !== null) clearTimeout(timer);
    };
    // The panel loads once and then on its timer; a new filter is a new panel.
  }, []);

  const left = coolDown ? coolDownLeft(coolDown.start, coolDown.at, now) : 0;
  useEffect(() => {
    if (left <= 0) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [left > 0]);

  const templates = feed?.templates ?? [];
  useEffect(() => {
    if (code === null && templates.length > 0) setCode(templates[0]!.code);
  }, [code, templates]);
  const template = chosenTemplate(templates, code);
  const mode = gameModeOf(template);
  const missingGame = mode === 'required' && game === '';

  const shown = feed ? filterMessages(feed.messages, filter) : [];
  const lastId = shown.length ? shown[shown.length - 1]!.id : null;
  useLayoutEffect(() => {
    const el = log.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [lastId]);

  const send = async () => {
    if (!template || sending || missingGame || left > 0) return;
    setSending(true);
    const reply = await chatPost(template.code, mode === 'none' || game === '' ? null : game);
    if (!alive.current) return;
    setSending(false);
    if (reply.ok) {
      setSendError(null);
      startCoolDown(typeof reply['next_post_in'] === 'number' ? reply['next_post_in'] : 0);
      showToast('success', t.live.chat.sent);
      void load();
    } else setSendError(reply.error);
  };

  const rules: readonly string[] = t.live.chat.rulesList;
  const games = gameChoices(catalog?.games ?? [], lang);
  const filters = [
    { value: 'all', label: t.live.chat.all },
    { value: 'general', label: t.live.chat.general },
    ...games.map((g) => ({ value: g.id, label: g.title })),
  ];
  if (initialGame && !games.some((g) => g.id === initialGame)) filters.push({ value: initialGame, label: loungeTitle(initialGame) });

  let content;
  if (!feed && loadError)
    content = (
      <p className="note note--warning">
        <Icon name="alert" />
        <span>{loadError.code === 'chat_disabled' ? serviceErrorText(t, loadError) : t.live.chat.unavailable}</span>
      </p>
    );
  else if (!feed) content = <p className="chat__empty">{t.live.chat.loading}</p>;
  else if (shown.length === 0) content = <p className="chat__empty">{filter === 'all' || filter === 'general' ? t.live.chat.empty : t.live.chat.emptyFilter}</p>;
  else
    content = (
      <ul className="chat__list">
        {shown.map((m) => (
          <LoungeMessage key={m.id} message={m} titleOf={loungeTitle} onChanged={() => void load()} />
        ))}
      </ul>
    );

  return (
    <div className="chat">
      <div className="chat__head">
        <h2 className="dialog__title" id="chat-title">
          {t.live.chat.title}
        </h2>
        <button type="button" className="icon-btn icon-btn--sm" aria-label={t.live.chat.close} title={t.live.chat.close} onClick={closeChat}>
          <Icon name="close" />
        </button>
      </div>
      <p className="chat__intro">{t.live.chat.intro}</p>
      <details className="chat__rules">
        <summary>{t.live.chat.rules}</summary>
        <ul>
          {rules.map((rule) => (
            <li key={rule}>{rule}</li>
          ))}
        </ul>
      </details>
      <div className="chat__filter">
        <label className="field__label" htmlFor="chat-filter">
          {t.live.chat.filter}
        </label>
        <SelectField id="chat-filter" value={filter} onChange={setFilter} options={filters} />
      </div>
      <div className="chat__log" role="log" aria-live="polite" aria-relevant="additions" tabIndex={0} aria-label={t.live.chat.title} ref={log}>
        {content}
      </div>
      <p className="chat__hint">
        <Icon name="info" />
        <span>{t.live.chat.noAutoJoin}</span>
      </p>
      {feed ? (
        <section className="chat__compose" aria-labelledby="chat-compose-title">
          <h3 className="chat__compose-title" id="chat-compose-title">
            {t.live.chat.composeTitle}
          </h3>
          <ProfileGate profile={feed.profile} onChoose={chooseNickname}>
            <div className="chat__fields">
              <label className="field__label" htmlFor="chat-template">
                {t.live.chat.message}
              </label>
              <SelectField
                id="chat-template"
                value={template?.code ?? ''}
                onChange={setCode}
                options={templates.map((tpl) => ({ value: tpl.code, label: chatText(tpl.text, lang) }))}
              />
              {mode !== 'none' ? (
                <>
                  <label className="field__label" htmlFor="chat-game">
                    {t.live.chat.game}
                  </label>
                  <SelectField
                    id="chat-game"
                    value={game}
                    onChange={setGame}
                    aria-invalid={missingGame || undefined}
                    aria-describedby={missingGame ? 'chat-game-error' : undefined}
                    options={[{ value: '', label: mode === 'optional' ? t.live.chat.noGame : '—' }, ...games.map((g) => ({ value: g.id, label: g.title }))]}
                  />
                  {missingGame ? (
                    <p className="field__error" id="chat-game-error">
                      <Icon name="alert" />
                      <span>{t.live.chat.gameRequired}</span>
                    </p>
                  ) : null}
                </>
              ) : null}
            </div>
            <FormAlert message={sendError ? serviceErrorText(t, sendError) : null} />
            <div className="chat__send">
              {left > 0 ? <span className="chat__wait tabular">{t.live.chat.wait(left)}</span> : null}
              <button type="button" className="btn btn--primary" disabled={sending || missingGame || left > 0 || !template} onClick={() => void send()}>
                <Icon name="chat" />
                <span>{sending ? t.live.chat.sending : t.live.chat.send}</span>
              </button>
            </div>
          </ProfileGate>
        </section>
      ) : null}
    </div>
  );
}
