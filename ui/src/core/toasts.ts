// Notifications: the toast list, errors by code and the finish toasts of tasks.
import { appStore, currentI18n, gameTitle, type HistoryEntry, type Toast, type ToastTone } from './appState';
import { followUps } from './followUps';
import type { CoreError, ErrorCode } from './ipc';
import { navigate } from './routes';

export const TOAST_LIMIT = 4;
let nextToastId = 1;

export function showToast(tone: ToastTone, message: string, action?: Toast['action']): number {
  const id = nextToastId++;
  const toast: Toast = action ? { id, tone, message, action } : { id, tone, message };
  appStore.setState((s) => ({ toasts: [...s.toasts.filter((t) => t.message !== message), toast].slice(-TOAST_LIMIT) }));
  return id;
}

export function dismissToast(id: number): void {
  appStore.setState((s) => (s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : null));
}

const openSettings = (): void => navigate({ name: 'settings' });
const needsSettings = (code: ErrorCode): boolean => code === 'disk_space' || code === 'launcher_outdated';
const install = (gameId: string) => (): void => followUps().installGame(gameId);

/** An error toast in the page's words for the code; "cancelled" shows nothing. */
export function reportError(error: CoreError, gameId?: string | null): void {
  if (error.code === 'cancelled') return;
  const { t } = currentI18n();
  const message = t.error[error.code];
  if (needsSettings(error.code)) showToast('error', message, { label: t.errorAction.openSettings, run: openSettings });
  else if (error.code === 'exe_missing' && gameId) showToast('error', message, { label: t.errorAction.repair, run: install(gameId) });
  else showToast('error', message);
}

/** The toast of a task that just entered the history. */
export function finishToast(entry: HistoryEntry): void {
  const { t } = currentI18n();
  const title = gameTitle(entry.game_id);
  if (entry.phase === 'completed') {
    const message = entry.kind === 'update' ? t.game.updateDone(title) : t.game.installDone(title);
    showToast('success', message, { label: t.action.play, run: () => followUps().launchGame(entry.game_id) });
    return;
  }
  if (entry.phase !== 'failed') return;
  const code = entry.error?.code ?? 'unknown';
  if (code === 'cancelled') return;
  const message = `${title}${t.common.separator}${t.error[code]}`;
  if (needsSettings(code)) showToast('error', message, { label: t.errorAction.openSettings, run: openSettings });
  else showToast('error', message, { label: t.errorAction.retry, run: install(entry.game_id) });
}
