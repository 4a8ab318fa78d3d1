// The players' lounge dialog and the lounge profile.
import './lounge.css';

export { ChatDialog } from './ChatDialog';
export { ChatPanel, ProfileGate, chooseNickname } from './ChatPanel';
export { ChatProfileSection } from './ChatProfileSection';
export { ChatGameCard, LoungeMessage } from './LoungeMessage';
