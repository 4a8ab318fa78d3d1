// The page's own start and actions, driven by the simulation.
import { afterEach, describe, expect, it } from 'vitest';
import { installGame, launchGame } from '../core/actions';
import { appStore, initialState } from '../core/appState';
import { useIpcAdapter } from '../core/bridge';
import { startPage } from '../core/page';
import type { SimHarness } from './harness';
import { startSim } from './harness';

afterEach(() => {
  useIpcAdapter(null);
  appStore.setState(initialState('fr-FR'));
});

async function startedPage(h: SimHarness): Promise<void> {
  useIpcAdapter(h.ipc);
  await h.clock.settle(startPage({ getAdapter: async () => h.ipc }));
}

describe('the page on the simulation', () => {
  it('starts ready with the demo catalogue, its views and the Linux bootstrap', async () => {
    const h = await startSim();
    await startedPage(h);
    const s = appStore.getState();
    expect([s.phase, s.ipcKind, s.os, s.edition]).toEqual(['ready', 'mock', 'linux', 'desktop']);
    expect(Object.keys(s.gamesById)).toHaveLength(12);
    expect(s.views['vieux-phare']?.state).toBe('installed');
    expect(s.views['tour-de-sel']?.state).toBe('revoked');
  });

  it('an install seen through to the end gives one history entry and one finish toast', async () => {
    const h = await startSim();
    await startedPage(h);
    h.ipc.controls.setSpeed(12);
    await h.clock.settle(installGame('duel-a-midi'));
    await h.run(4000);
    const s = appStore.getState();
    expect(s.views['duel-a-midi']?.state).toBe('installed');
    expect(s.history.map((e) => [e.game_id, e.phase])).toEqual([['duel-a-midi', 'completed']]);
    expect(s.toasts.filter((t) => t.tone === 'success')).toHaveLength(1);

    await h.clock.settle(launchGame('duel-a-midi'));
    expect(appStore.getState().views['duel-a-midi']?.state).toBe('running');
    expect(appStore.getState().history).toHaveLength(1);
    expect(appStore.getState().toasts.filter((t) => t.tone === 'success')).toHaveLength(1);
  });
});
