// The catalogue retry shared by the offline indicator and the catalogue screens.
import { refreshCatalog } from '../core/actions';
import { currentI18n } from '../core/appState';
import { showToast } from '../core/toasts';

/** Asks for a catalogue sync; warns when the answer is still offline (a failure is reported by the action). */
export async function retryCatalog(): Promise<void> {
  const net = await refreshCatalog();
  if (net && !net.online) showToast('warning', currentI18n().t.net.stillOffline);
}
