// The catalogue wait: while online and still without a catalogue, the page
// marks the wait as timed out after 12 s, so the views can say so.
import { appStore } from './appState';

export const CATALOG_WAIT_MS = 12_000;

let catalogTimer: ReturnType<typeof setTimeout> | null = null;

export function cancelCatalogWait(): void {
  if (catalogTimer !== null) clearTimeout(catalogTimer);
  catalogTimer = null;
}

export function armCatalogWait(): void {
  cancelCatalogWait();
  const { catalog, net } = appStore.getState();
  if (catalog || !net.online) return;
  catalogTimer = setTimeout(() => {
    catalogTimer = null;
    if (!appStore.getState().catalog) appStore.setState({ catalogTimedOut: true });
  }, CATALOG_WAIT_MS);
}
