// The verifications the page started: a game stays in the store's `verifying`
// set until a view shows its outcome, and that outcome raises one toast.
import { appStore, currentI18n, gameTitle } from './appState';
import { followUps } from './followUps';
import { showToast } from './toasts';
import type { GameView } from './types';

export function beginVerification(gameId: string): void {
  appStore.setState((s) => ({ verifying: { ...s.verifying, [gameId]: false } }));
}

export function endVerification(gameId: string): void {
  appStore.setState((s) => {
    if (!(gameId in s.verifying)) return null;
    const verifying = { ...s.verifying };
    delete verifying[gameId];
    return { verifying };
  });
}

/**
 * Ends a verification when `view` shows its outcome: an event counts only once
 * "verifying" was seen (an earlier event is the state from before the call),
 * the reply of the verification itself always does.
 */
export function completeVerification(view: GameView, isReply: boolean): void {
  const seen = appStore.getState().verifying[view.game_id];
  if (seen === undefined) return;
  if (view.state === 'verifying') {
    if (!seen) appStore.setState((s) => ({ verifying: { ...s.verifying, [view.game_id]: true } }));
    return;
  }
  if (!seen && !isReply) return;
  endVerification(view.game_id);
  const { t } = currentI18n();
  const title = gameTitle(view.game_id);
  if (view.state === 'broken') {
    showToast('warning', t.game.verifyBroken(title), { label: t.action.repair, run: () => followUps().installGame(view.game_id) });
  } else if (view.installed) {
    showToast('success', t.game.verifyOk(title));
  }
}
