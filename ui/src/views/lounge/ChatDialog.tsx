// The lounge dialog: open while the store says so and the lounge exists.
import { useEffect } from 'react';
import { closeChat } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import { useStore } from '../../core/store';
import { ModalDialog } from '../../elements/ModalDialog';
import { useLoungeAvailable } from '../game/hooks';
import { ChatPanel } from './ChatPanel';

const selectChatOpen = (s: AppState) => s.chatOpen;

export function ChatDialog() {
  const open = useStore(appStore, selectChatOpen);
  const available = useLoungeAvailable();
  useEffect(() => {
    if (open && !available) closeChat();
  }, [open, available]);
  const shown = !!open && available;
  return (
    <ModalDialog open={shown} onClose={closeChat} labelledBy="chat-title" className="dialog--wide dialog--chat">
      {shown ? <ChatPanel key={open.gameId ?? ''} initialGame={open.gameId} /> : null}
    </ModalDialog>
  );
}
