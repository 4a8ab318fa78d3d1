// Every shared element in its states, for the browser tests.
import '../../../src/style/index.css';
import './gallery.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { CatalogGame } from '../../../src/core/types';
import {
  Badge,
  ConfirmDialog,
  DetailSkeleton,
  EmptyState,
  FormField,
  GridSkeleton,
  HomeSkeleton,
  Icon,
  ICON_NAMES,
  ListSkeleton,
  ModalDialog,
  OverflowMenu,
  PosterImage,
  ProgressBar,
  RouteLink,
  ScrollingRow,
  SelectField,
  SwitchSetting,
} from '../../../src/elements';
import { startGamepadNavigation } from '../../../src/nav/gamepad';
import { useRovingFocus } from '../../../src/nav/roving';
import { game } from '../../fixtures';

declare global {
  interface Window {
    __log: string[];
  }
}
window.__log = [];
const log = (line: string) => window.__log.push(line);

const SWATCH = 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="300"><rect width="200" height="300" fill="#2f7bff"/></svg>');
const withPoster = (id: string, url: string): CatalogGame =>
  game(id, { poster: { small: { url, width: 200, height: 300 }, large: { url, width: 400, height: 600 } } });

function Card({ label, tabIndex }: { label: string; tabIndex: number }) {
  return (
    <a className="poster" href="#/" data-nav-item="" tabIndex={tabIndex} aria-label={label} onClick={(e) => e.preventDefault()}>
      <div className="poster__frame">
        <PosterImage game={null} title={label} />
      </div>
    </a>
  );
}

function Grid() {
  const ids = Array.from({ length: 14 }, (_, i) => `g${i + 1}`);
  const roving = useRovingFocus<HTMLUListElement>(ids.length, 'grid');
  return (
    <ul className="grid" data-results="" aria-label="Grille" ref={roving.ref} onFocus={roving.onFocus} onKeyDown={roving.onKeyDown} data-testid="grid">
      {ids.map((id, i) => (
        <li key={id}>
          <Card label={id} tabIndex={i === roving.activeIndex ? 0 : -1} />
        </li>
      ))}
    </ul>
  );
}

function row(id: string, n: number) {
  return Array.from({ length: n }, (_, i) => ({ key: `${id}${i + 1}`, render: (tab: 0 | -1) => <Card label={`${id}${i + 1}`} tabIndex={tab} /> }));
}

function Chips() {
  const [chosen, setChosen] = useState('all');
  return (
    <div role="group" aria-label="Catégories" data-pad-tabs="" data-testid="chips">
      {['all', 'puzzle', 'action', 'calme'].map((id) => (
        <button key={id} type="button" className="chip" aria-pressed={chosen === id} onClick={() => { setChosen(id); log(`chip:${id}`); }}>
          {id}
        </button>
      ))}
    </div>
  );
}

function Gallery() {
  const [switchOn, setSwitchOn] = useState(false);
  const [choice, setChoice] = useState('b');
  const [range, setRange] = useState(5);
  const [dialog, setDialog] = useState(false);
  const [confirm, setConfirm] = useState(false);
  const [keepOpener, setKeepOpener] = useState(true);
  return (
    <main id="main" tabIndex={-1} className="screen">
      <h1>Éléments</h1>
      <section data-testid="icons" className="gallery-icons">
        {ICON_NAMES.map((name) => (
          <span key={name} data-icon={name}>
            <Icon name={name} />
          </span>
        ))}
      </section>
      <RouteLink route={{ name: 'games', category: null, sort: 'featured', query: 'phare' }} data-testid="route-link" onClick={() => log('link')}>
        Jeux
      </RouteLink>
      <div data-testid="badges">
        {(['new', 'installed', 'update', 'soon', 'broken', 'failed', 'revoked', 'running', 'queued'] as const).map((k) => (
          <Badge key={k} kind={k} />
        ))}
      </div>
      <div data-testid="progress">
        <ProgressBar value={null} label="inconnue" size="sm" />
        <ProgressBar value={0.456} label="partielle" />
        <ProgressBar value={1} label="finie" size="lg" />
      </div>
      <div data-testid="empties">
        <EmptyState title="Rien ici" hint="Un indice" icon="search" action={<button type="button" className="btn btn--ghost">Action</button>} />
        <EmptyState title="Rien du tout" level={1} />
      </div>
      <Chips />
      <SwitchSetting id="sw-off" label="Bloqué" checked={false} disabled onChange={() => log('switch-off')} />
      <SwitchSetting id="sw" label="Mises à jour auto" hint="Un texte d'aide" checked={switchOn} onChange={(v) => { setSwitchOn(v); log(`switch:${v}`); }} />
      <SelectField id="sel" aria-label="Choix" value={choice} onChange={(v) => { setChoice(v); log(`select:${v}`); }} options={[{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }, { value: 'c', label: 'C' }]} />
      <input type="range" aria-label="Volume" min={0} max={10} value={range} onChange={(e) => { setRange(Number(e.target.value)); log(`range:${e.target.value}`); }} />
      <FormField id="nick" label="Pseudonyme" hint="De 3 à 20 caractères" error="Trop court" counter="2 / 20">
        {(control) => <input {...control} defaultValue="ab" />}
      </FormField>
      <div>
        {keepOpener ? (
          <button type="button" data-testid="open-dialog" onClick={() => setDialog(true)}>
            Ouvrir la boîte
          </button>
        ) : null}
        <button type="button" data-testid="open-confirm" onClick={() => setConfirm(true)}>
          Confirmer quelque chose
        </button>
      </div>
      <ModalDialog open={dialog} onClose={() => { setDialog(false); log('dialog:close'); }} label="Boîte d'essai">
        <h2>Boîte d'essai</h2>
        <button type="button" data-testid="in-dialog-a">Premier</button>
        <button type="button" data-testid="in-dialog-b">Second</button>
        <button type="button" data-testid="drop-opener" onClick={() => setKeepOpener(false)}>
          Retirer le bouton d'ouverture
        </button>
      </ModalDialog>
      <ConfirmDialog
        open={confirm}
        title="Désinstaller ?"
        body="Les fichiers seront supprimés."
        confirmLabel="Désinstaller"
        tone="danger"
        onConfirm={() => { setConfirm(false); log('confirm:yes'); }}
        onCancel={() => { setConfirm(false); log('confirm:no'); }}
      />
      <OverflowMenu
        label="Plus d'actions"
        items={[
          { id: 'one', label: 'Un', icon: 'folder', onSelect: () => log('menu:one') },
          { id: 'two', label: 'Deux', disabled: true, onSelect: () => log('menu:two') },
          { id: 'three', label: 'Trois', icon: 'trash', danger: true, onSelect: () => log('menu:three') },
        ]}
      />
      <div data-testid="posters" className="gallery-posters">
        <div className="poster__frame" data-testid="poster-ok"><PosterImage game={withPoster('ok', SWATCH)} title="Bon" eager /></div>
        <div className="poster__frame" data-testid="poster-broken"><PosterImage game={withPoster('vieux-phare', '/nothing-here.webp')} title="Vieux Phare" eager /></div>
        <div className="poster__frame" data-testid="poster-none"><PosterImage game={game('vieux-phare')} title="Vieux Phare" /></div>
      </div>
      <div className="rows">
        <ScrollingRow id="first" title="Première rangée" items={row('a', 12)} />
        <ScrollingRow id="second" title="Deuxième rangée" items={row('b', 3)} />
      </div>
      <Grid />
      <div data-testid="skeletons">
        <HomeSkeleton />
        <GridSkeleton />
        <ListSkeleton rows={2} />
        <DetailSkeleton />
      </div>
    </main>
  );
}

startGamepadNavigation(window);
createRoot(document.getElementById('root')!).render(<Gallery />);
