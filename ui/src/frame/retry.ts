// The catalogue retry shared by the offline indicator and the catalogue screens.
import { refreshCatalog } from '../core/actions';
import { appStore, currentI18n } from '../core/appState';
import { showToast } from '../core/toasts';

/**
 * How long the pass that a retry asks for may take to bring the connection
 * back before the page says it is still offline. The core answers the retry
 * at once, before its pass has run, so its answer alone is always the old status.
 */
export const STILL_OFFLINE_WAIT_MS = 5000;

/** Asks for a catalogue sync; warns when the connection is still down once the pass had its time (a failure is reported by the action). */
export async function retryCatalog(): Promise<void> {
  const net = await refreshCatalog();
  if (!net || net.online) return;
  if (!(await cameOnline(STILL_OFFLINE_WAIT_MS))) showToast('warning', currentI18n().t.net.stillOffline);
}

/** True as soon as the store is online, false when the wait ends first. */
function cameOnline(waitMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    if (appStore.getState().net.online) {
      resolve(true);
      return;
    }
    const finish = (online: boolean) => {
      clearTimeout(timer);
      stop();
      resolve(online);
    };
    const stop = appStore.subscribe(() => {
      if (appStore.getState().net.online) finish(true);
    });
    const timer = setTimeout(() => finish(false), waitMs);
  });
}
