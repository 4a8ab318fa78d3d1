// The presence elements of the top bar: the online count and the lounge button.
import { openChat } from '../core/actions';
import { appStore, currentI18n, type AppState } from '../core/appState';
import { useStore } from '../core/store';
import { Icon } from '../elements/Icon';
import { selectLang } from './selectors';

const selectPresence = (s: AppState) => s.presence;
const selectChatOpen = (s: AppState) => s.chatOpen !== null;

function onlineCount(presence: AppState['presence']): number | null {
  if (!presence || presence.available !== true) return null;
  const counters = presence.counters as { online?: unknown } | null | undefined;
  if (!counters) return null;
  return typeof counters.online === 'number' && Number.isFinite(counters.online) ? counters.online : 0;
}

export function LiveOnlineCount() {
  const presence = useStore(appStore, selectPresence);
  useStore(appStore, selectLang);
  const online = onlineCount(presence);
  if (online === null) return null;
  const { t, fmt } = currentI18n();
  return (
    <div className="live-online" role="img" aria-label={t.live.onlineSpoken(online)} title={t.live.onlineHint}>
      <span className="live-dot" aria-hidden="true" />
      <span className="live-online__count" aria-hidden="true">
        {fmt.number(online)}
      </span>
      <span className="live-online__label" aria-hidden="true">
        {t.live.onlineLabel}
      </span>
    </div>
  );
}

export function ChatButton() {
  const presence = useStore(appStore, selectPresence);
  const open = useStore(appStore, selectChatOpen);
  useStore(appStore, selectLang);
  if (!presence || presence.available !== true || presence.chat !== true) return null;
  const { t } = currentI18n();
  return (
    <button
      type="button"
      className="icon-btn chat-button"
      aria-label={t.live.chat.open}
      title={t.live.chat.open}
      aria-haspopup="dialog"
      aria-expanded={open}
      onClick={() => openChat(null)}
    >
      <Icon name="chat" />
    </button>
  );
}
