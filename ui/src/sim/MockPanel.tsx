// The simulation's floating control panel: network, armed failures, speed and
// published updates. Shown only while the page runs on the simulation;
// Ctrl+Shift+M shows or hides it. Its texts are French only.

import { useEffect, useState, useSyncExternalStore } from 'react';
import { currentIpc } from '../core/bridge';
import { ERROR_CODES } from '../core/ipc';
import { SCENARIOS, scenarioHref, type MockControls, type MockIpc } from './mock';

declare global {
  interface Window {
    korvendilMock?: MockControls;
  }
}

const SPEEDS = [0.25, 1, 4, 12] as const;

function simulationControls(): MockControls | null {
  const ipc = currentIpc() as Partial<MockIpc> | null;
  return ipc?.kind === 'mock' && ipc.controls ? ipc.controls : null;
}

function speedLabel(speed: number): string {
  return `× ${String(speed)}`;
}

export interface MockPanelProps {
  /** The simulation's controls; those of the page's adapter when not given. */
  controls?: MockControls;
}

export function MockPanel({ controls: given }: MockPanelProps) {
  const controls = given ?? simulationControls();
  if (!controls) return null;
  return <MockPanelBody controls={controls} />;
}

function MockPanelBody({ controls }: { controls: MockControls }) {
  const [open, setOpen] = useState(false);
  const snap = useSyncExternalStore(controls.subscribe, controls.getSnapshot, controls.getSnapshot);

  useEffect(() => {
    window.korvendilMock = controls;
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey && e.shiftKey && e.key.toLowerCase() === 'm') {
        e.preventDefault();
        setOpen((o) => !o);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [controls]);

  if (!open) return null;
  const here = typeof location === 'undefined' ? 'http://localhost/' : location.href;
  return (
    <aside className="mock-panel" aria-label="Simulation du cœur">
      <div className="mock-panel__head">
        <h2 className="mock-panel__title">Simulation</h2>
        <button type="button" className="mock-panel__close" onClick={() => setOpen(false)}>
          Fermer
        </button>
      </div>
      <label className="mock-panel__row">
        <input type="checkbox" checked={snap.online} onChange={(e) => controls.setOnline(e.currentTarget.checked)} />
        En ligne
      </label>
      <label className="mock-panel__row">
        Prochain échec
        <select value={snap.failNext ?? ''} onChange={(e) => controls.setFailNext(e.currentTarget.value || null)}>
          <option value="">aucun</option>
          {ERROR_CODES.map((code) => (
            <option key={code} value={code}>
              {code}
            </option>
          ))}
        </select>
      </label>
      <label className="mock-panel__row">
        Vitesse
        <select value={String(snap.speed)} onChange={(e) => controls.setSpeed(Number(e.currentTarget.value))}>
          {SPEEDS.map((s) => (
            <option key={s} value={String(s)}>
              {speedLabel(s)}
            </option>
          ))}
        </select>
      </label>
      <label className="mock-panel__row">
        <input type="checkbox" checked={snap.blockNextLaunch} onChange={(e) => controls.setBlockNextLaunch(e.currentTarget.checked)} />
        Windows bloque le prochain lancement
      </label>
      <label className="mock-panel__row">
        <input type="checkbox" checked={snap.breakOnVerify} onChange={(e) => controls.setBreakOnVerify(e.currentTarget.checked)} />
        La prochaine vérification trouve un écart
      </label>
      <div className="mock-panel__actions">
        <button type="button" onClick={() => void controls.publishGameUpdate()}>
          Publier une mise à jour de jeu
        </button>
        <button type="button" onClick={() => controls.publishLauncherUpdate()}>
          Mise à jour du launcher
        </button>
        <button type="button" onClick={() => controls.failLauncherUpdate()}>
          Échec de la mise à jour
        </button>
        <button type="button" disabled={snap.running.length === 0} onClick={() => controls.exitGames()}>
          {`Fermer les jeux (${snap.running.length})`}
        </button>
      </div>
      <p className="mock-panel__scenarios">
        Scénario :
        {SCENARIOS.map((s) => (
          <a
            key={s}
            className={s === snap.scenario ? 'mock-panel__scenario is-current' : 'mock-panel__scenario'}
            aria-current={s === snap.scenario ? 'true' : undefined}
            href={scenarioHref(here, s)}
          >
            {s}
          </a>
        ))}
      </p>
      <ol className="mock-panel__log">
        {snap.log.map((line, i) => (
          <li key={`${i}-${line}`}>{line}</li>
        ))}
      </ol>
    </aside>
  );
}

export default MockPanel;
