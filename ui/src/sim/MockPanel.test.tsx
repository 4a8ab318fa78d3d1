import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { SimHarness } from './harness';
import { startSim } from './harness';
import { MockPanel } from './MockPanel';

afterEach(cleanup);

async function shown(h: SimHarness) {
  render(<MockPanel controls={h.ipc.controls} />);
  act(() => {
    fireEvent.keyDown(window, { key: 'M', ctrlKey: true, shiftKey: true });
  });
  return screen.getByRole('complementary', { name: 'Simulation du cœur' });
}

describe('MockPanel', () => {
  it('starts hidden, publishes the controls, and Ctrl+Shift+M toggles it', async () => {
    const h = await startSim();
    render(<MockPanel controls={h.ipc.controls} />);
    expect(screen.queryByRole('complementary')).toBeNull();
    expect(window.korvendilMock).toBe(h.ipc.controls);
    act(() => void fireEvent.keyDown(window, { key: 'm', ctrlKey: true, shiftKey: true }));
    expect(screen.getByRole('complementary').className).toBe('mock-panel');
    act(() => void fireEvent.keyDown(window, { key: 'm', ctrlKey: true }));
    expect(screen.queryByRole('complementary')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Fermer' }));
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('switches, lists and buttons act on the simulation', async () => {
    const h = await startSim();
    await shown(h);
    fireEvent.click(screen.getByRole('checkbox', { name: 'En ligne' }));
    expect(h.sent('net-status')).toEqual([{ online: false, last_sync_at: '2026-06-01T11:31:00Z' }]);
    expect((screen.getByRole('checkbox', { name: 'En ligne' }) as HTMLInputElement).checked).toBe(false);

    const failures = screen.getByRole('combobox', { name: 'Prochain échec' });
    expect(failures.querySelectorAll('option')).toHaveLength(23);
    fireEvent.change(failures, { target: { value: 'disk_space' } });
    expect(h.ipc.controls.getSnapshot().failNext).toBe('disk_space');
    fireEvent.change(screen.getByRole('combobox', { name: 'Vitesse' }), { target: { value: '12' } });
    expect(h.ipc.controls.getSnapshot().speed).toBe(12);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Windows bloque le prochain lancement' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'La prochaine vérification trouve un écart' }));
    expect([h.ipc.controls.getSnapshot().blockNextLaunch, h.ipc.controls.getSnapshot().breakOnVerify]).toEqual([true, true]);

    fireEvent.click(screen.getByRole('button', { name: 'Mise à jour du launcher' }));
    expect(h.ipc.controls.getSnapshot().updater).toBe('available');
    fireEvent.click(screen.getByRole('button', { name: 'Échec de la mise à jour' }));
    expect(h.ipc.controls.getSnapshot().updater).toBe('error');
  });

  it('the close-games button counts running games and ends them', async () => {
    const h = await startSim();
    await shown(h);
    expect((screen.getByRole('button', { name: 'Fermer les jeux (0)' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      await h.call('launch_game', { game_id: 'lanterne-des-brumes' });
    });
    const close = screen.getByRole('button', { name: 'Fermer les jeux (1)' }) as HTMLButtonElement;
    expect(close.disabled).toBe(false);
    fireEvent.click(close);
    expect(h.sent('game-exited')).toEqual([{ game_id: 'lanterne-des-brumes', exit_code: 0 }]);
    expect(screen.getByRole('list').textContent).toContain('lancement de lanterne-des-brumes');
  });

  it('scenario links keep the address and replace only the scenario', async () => {
    window.history.replaceState(null, '', '/?lang=en&scenario=empty#/library');
    const h = await startSim({ scenario: 'empty' });
    await shown(h);
    const links = screen.getAllByRole('link');
    expect(links.map((a) => a.textContent)).toEqual(['default', 'large', 'empty', 'first-run', 'no-featured']);
    const large = new URL((links[1] as HTMLAnchorElement).href);
    expect([large.searchParams.get('lang'), large.searchParams.get('scenario'), large.hash]).toEqual(['en', 'large', '#/library']);
    expect(links.filter((a) => a.getAttribute('aria-current') === 'true').map((a) => a.textContent)).toEqual(['empty']);
  });
});
