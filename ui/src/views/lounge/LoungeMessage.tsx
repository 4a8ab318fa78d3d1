// One lounge message, with its game card and the report and block actions.
import { useState } from 'react';
import { chatBlock, chatReport, closeChat, launchGame } from '../../core/actions';
import { appStore, gameTitle } from '../../core/appState';
import { navigate } from '../../core/routes';
import { showToast } from '../../core/toasts';
import { Icon } from '../../elements/Icon';
import { SelectField } from '../../elements/SelectField';
import { serviceErrorText } from '../../elements/textRules';
import { useCatalogGame, useGameView, useI18n, usePlayingCount } from '../game/hooks';
import { MESSAGE_REPORT_REASONS, chatText, type ChatMessage } from './model';

export function ChatGameCard({ gameId, title }: { gameId: string; title: string }) {
  const { t, fmt } = useI18n();
  const game = useCatalogGame(gameId);
  const view = useGameView(gameId);
  const playing = usePlayingCount(gameId);
  if (!game) return <p className="chat-game">{title}</p>;
  return (
    <div className="chat-game">
      <span className="chat-game__title">{title}</span>
      {playing !== null && playing > 0 ? (
        <span className="chat-game__playing" role="img" aria-label={t.live.playingSpoken(playing)}>
          <span className="live-dot" aria-hidden="true" />
          <span aria-hidden="true">{fmt.number(playing)}</span>
        </span>
      ) : null}
      <button
        type="button"
        className="btn btn--quiet btn--sm"
        onClick={() => {
          closeChat();
          navigate({ name: 'game', id: gameId });
        }}
      >
        {t.live.chat.openGame}
      </button>
      {view.state === 'installed' ? (
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          onClick={() => {
            closeChat();
            void launchGame(gameId);
          }}
        >
          <Icon name="play" />
          <span>{t.live.chat.play}</span>
        </button>
      ) : null}
    </div>
  );
}

export interface LoungeMessageProps {
  message: ChatMessage;
  titleOf: (gameId: string) => string;
  onChanged: () => void;
}

export function LoungeMessage({ message, titleOf, onChanged }: LoungeMessageProps) {
  const { t, fmt, lang } = useI18n();
  const [reporting, setReporting] = useState(false);
  const [reason, setReason] = useState<string>('spam');
  const [busy, setBusy] = useState(false);
  const report = async () => {
    setBusy(true);
    const reply = await chatReport(message.id, reason);
    setBusy(false);
    if (reply.ok) {
      setReporting(false);
      showToast('success', t.live.chat.reported);
    } else showToast('error', serviceErrorText(t, reply.error));
  };
  const block = async () => {
    setBusy(true);
    const reply = await chatBlock(message.id);
    setBusy(false);
    if (reply.ok) {
      showToast('info', t.live.chat.blocked(message.author));
      onChanged();
    } else showToast('error', serviceErrorText(t, reply.error));
  };
  return (
    <li className={message.mine ? 'chat__msg is-mine' : 'chat__msg'}>
      <div className="chat__meta">
        <span className="chat__author">
          {message.mine ? `${message.author} (${t.live.chat.you})` : message.author}
        </span>
        {message.at ? <time className="chat__time tabular">{fmt.time(message.at)}</time> : null}
      </div>
      <p className="chat__text">
        {chatText(message.text, lang)}
        {message.game_id ? <span className="sr-only">{` ${t.live.chat.about(titleOf(message.game_id))}`}</span> : null}
      </p>
      {message.game_id ? <ChatGameCard gameId={message.game_id} title={titleOf(message.game_id)} /> : null}
      {message.mine ? null : (
        <div className="chat__actions" role="group" aria-label={t.live.chat.actions(message.author)}>
          <button
            type="button"
            className="btn btn--quiet btn--sm"
            aria-label={t.live.chat.reportTitle(message.author)}
            aria-expanded={reporting}
            disabled={busy}
            onClick={() => setReporting((r) => !r)}
          >
            <Icon name="alert" />
            <span>{t.live.chat.report}</span>
          </button>
          <button type="button" className="btn btn--quiet btn--sm" disabled={busy} onClick={() => void block()}>
            <Icon name="close" />
            <span>{t.live.chat.block}</span>
          </button>
        </div>
      )}
      {reporting ? (
        <div className="chat__report">
          <label className="field__label" htmlFor={`chat-reason-${message.id}`}>
            {t.live.chat.reason}
          </label>
          <SelectField
            id={`chat-reason-${message.id}`}
            value={reason}
            disabled={busy}
            onChange={setReason}
            options={MESSAGE_REPORT_REASONS.map((r) => ({ value: r, label: t.live.chat.reasons[r] }))}
          />
          <button type="button" className="btn btn--ghost btn--sm" disabled={busy} onClick={() => void report()}>
            {t.live.chat.reportSend}
          </button>
          <button type="button" className="btn btn--quiet btn--sm" disabled={busy} onClick={() => setReporting(false)}>
            {t.common.cancel}
          </button>
        </div>
      ) : null}
    </li>
  );
}

/** The game's title for the lounge: the catalogue's in the page's language, else its id title-cased. */
export const loungeTitle = (gameId: string) => gameTitle(gameId, appStore.getState());
