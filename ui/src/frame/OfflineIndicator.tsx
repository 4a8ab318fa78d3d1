// The offline chip with its details popover and the retry buttons.
import { useId, useRef, useState } from 'react';
import { appStore, currentI18n, type AppState } from '../core/appState';
import { useStore } from '../core/store';
import { useDismiss } from '../elements/dismiss';
import { Icon } from '../elements/Icon';
import { retryCatalog } from './retry';
import { selectLang } from './selectors';

const selectNet = (s: AppState) => s.net;
const selectSyncing = (s: AppState) => s.syncing;

export function OfflineIndicator() {
  const net = useStore(appStore, selectNet);
  const syncing = useStore(appStore, selectSyncing);
  useStore(appStore, selectLang);
  const [open, setOpen] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);
  const chip = useRef<HTMLButtonElement>(null);
  const popoverId = useId();
  useDismiss(open, () => setOpen(false), wrapper, chip);
  if (net.online) return null;
  const { t, fmt } = currentI18n();
  const lastSync = net.last_sync_at ? t.net.lastSync(fmt.dateTime(net.last_sync_at)) : t.net.neverSynced;
  const retry = () => void retryCatalog();
  return (
    <div className="offline" ref={wrapper}>
      <button
        ref={chip}
        type="button"
        className="chip offline__chip"
        title={lastSync}
        aria-expanded={open}
        aria-controls={open ? popoverId : undefined}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="offline" />
        <span className="offline__label">{t.net.offline}</span>
      </button>
      <button
        type="button"
        className={syncing ? 'icon-btn icon-btn--sm is-spinning' : 'icon-btn icon-btn--sm'}
        aria-label={syncing ? t.net.retrying : t.net.retry}
        title={t.net.retry}
        disabled={syncing}
        onClick={retry}
      >
        <Icon name="refresh" />
      </button>
      {open ? (
        <div className="popover offline__popover" role="dialog" id={popoverId} aria-label={t.net.offline}>
          <p className="popover__title">{t.net.offline}</p>
          <p className="popover__text">{t.net.offlineDetails}</p>
          <p className="popover__meta">{lastSync}</p>
          <button type="button" className="btn btn--primary btn--sm" disabled={syncing} onClick={retry}>
            <Icon name="refresh" className={syncing ? 'is-spinning' : undefined} />
            <span>{syncing ? t.net.retrying : t.net.retry}</span>
          </button>
        </div>
      ) : null}
    </div>
  );
}
