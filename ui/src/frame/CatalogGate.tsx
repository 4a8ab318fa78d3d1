// Shows the catalogue screens, their placeholder, or why there is nothing to show.
import type { ReactNode } from 'react';
import { appStore, currentI18n, type AppState } from '../core/appState';
import { useStore } from '../core/store';
import type { Catalog } from '../core/types';
import { EmptyState } from '../elements/EmptyState';
import { Icon } from '../elements/Icon';
import { retryCatalog } from './retry';
import { selectLang } from './selectors';

export type GateState = 'skeleton' | 'empty' | 'ready' | 'firstRun';

/** Which of its four faces the gate shows. */
export function gateState(s: Pick<AppState, 'phase' | 'catalog' | 'net' | 'catalogTimedOut'>): GateState {
  if (s.phase === 'loading') return 'skeleton';
  if (s.catalog) return s.catalog.games.length === 0 ? 'empty' : 'ready';
  if (s.net.online && !s.catalogTimedOut) return 'skeleton';
  return 'firstRun';
}

const selectGate = (s: AppState) => gateState(s);
const selectCatalog = (s: AppState) => s.catalog;
const selectSyncing = (s: AppState) => s.syncing;
const selectOs = (s: AppState) => s.os;

export interface CatalogGateProps {
  skeleton: ReactNode;
  render: (catalog: Catalog) => ReactNode;
}

export function CatalogGate({ skeleton, render }: CatalogGateProps) {
  const gate = useStore(appStore, selectGate);
  const catalog = useStore(appStore, selectCatalog);
  const syncing = useStore(appStore, selectSyncing);
  const os = useStore(appStore, selectOs);
  useStore(appStore, selectLang);
  const { t } = currentI18n();
  const retry = () => void retryCatalog();
  if (gate === 'skeleton') return <>{skeleton}</>;
  if (gate === 'ready' && catalog) return <>{render(catalog)}</>;
  if (gate === 'empty') {
    const linux = os === 'linux';
    return (
      <EmptyState
        title={linux ? t.catalog.emptyLinuxTitle : t.catalog.emptyTitle}
        hint={linux ? t.catalog.emptyLinuxHint : t.catalog.emptyHint}
        action={
          <button type="button" className="btn btn--ghost" disabled={syncing} onClick={retry}>
            <Icon name="refresh" className={syncing ? 'is-spinning' : undefined} />
            <span>{t.catalog.refresh}</span>
          </button>
        }
      />
    );
  }
  return (
    <EmptyState
      icon="offline"
      title={t.catalog.firstRunTitle}
      hint={t.catalog.firstRunHint}
      action={
        <button type="button" className="btn btn--primary" disabled={syncing} onClick={retry}>
          <Icon name="refresh" className={syncing ? 'is-spinning' : undefined} />
          <span>{syncing ? t.net.retrying : t.net.retry}</span>
        </button>
      }
    />
  );
}
