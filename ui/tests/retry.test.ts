import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '../src/core/appState';
import { cancelCatalogWait } from '../src/core/catalogWait';
import { handleEvent } from '../src/core/events';
import { STILL_OFFLINE_WAIT_MS, retryCatalog } from '../src/frame/retry';
import { install, resetStore, scriptedAdapter } from './helpers';

const offline = { online: false, last_sync_at: null };
const messages = () => appStore.getState().toasts.map((t) => t.message);

beforeEach(() => {
  vi.useFakeTimers();
  resetStore({ phase: 'ready', net: offline });
  install(scriptedAdapter({ refresh_catalog: () => offline }));
});
afterEach(() => {
  cancelCatalogWait();
  install(null);
  vi.useRealTimers();
});

describe('retrying the catalogue while offline', () => {
  it('says "back online" only, when the pass it asked for brings the connection back', async () => {
    const retry = retryCatalog();
    await vi.advanceTimersByTimeAsync(300);
    handleEvent('net-status', { online: true, last_sync_at: '2026-12-26T10:00:00Z' });
    await vi.advanceTimersByTimeAsync(STILL_OFFLINE_WAIT_MS);
    await retry;
    expect(messages()).toEqual(['Connexion rétablie.']);
  });

  it('says "still offline" once the pass had its time and nothing changed', async () => {
    const retry = retryCatalog();
    await vi.advanceTimersByTimeAsync(STILL_OFFLINE_WAIT_MS - 1);
    expect(messages()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await retry;
    expect(messages()).toEqual(['Toujours hors connexion.']);
  });

  it('says nothing more when the core already answers online', async () => {
    install(scriptedAdapter({ refresh_catalog: () => ({ online: true, last_sync_at: null }) }));
    await retryCatalog();
    expect(messages()).toEqual([]);
  });
});
