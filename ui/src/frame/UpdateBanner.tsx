// The launcher-update banner at the top of the main area.
import { dismissUpdateBanner, installUpdate, openLink } from '../core/actions';
import { appStore, currentI18n, type AppState } from '../core/appState';
import { useStore } from '../core/store';
import type { UpdaterStatus } from '../core/types';
import { Icon } from '../elements/Icon';
import { isPendingIn, selectLang } from './selectors';

export type BannerShape =
  | { kind: 'manual'; version: string }
  | { kind: 'ready'; version: string | null; blocked: string | null }
  | { kind: 'installing'; version: string | null; blocked: string | null };

/** What the banner shows for an updater status and the version dismissed; null for nothing. */
export function bannerShape(updater: UpdaterStatus | null, dismissed: string | null): BannerShape | null {
  if (!updater || updater.managed_by === 'microsoft_store') return null;
  if (updater.managed_by === 'manual') {
    const version = updater.version ?? '';
    if (updater.state !== 'available' || version === '' || version === dismissed) return null;
    return { kind: 'manual', version };
  }
  const blocked = updater.blocked_reason ?? null;
  if (updater.state === 'installing') return { kind: 'installing', version: updater.version, blocked };
  if (updater.state === 'ready' && dismissed !== (updater.version ?? '')) return { kind: 'ready', version: updater.version, blocked };
  return null;
}

const selectUpdater = (s: AppState) => s.updater;
const selectDismissed = (s: AppState) => s.updateBannerDismissed;
const selectInstalling = (s: AppState) => isPendingIn(s, 'updater_install');

export function UpdateBanner() {
  const updater = useStore(appStore, selectUpdater);
  const dismissed = useStore(appStore, selectDismissed);
  const installing = useStore(appStore, selectInstalling);
  useStore(appStore, selectLang);
  const shape = bannerShape(updater, dismissed);
  if (!shape) return null;
  const { t } = currentI18n();
  if (shape.kind === 'manual') {
    return (
      <div className="update-banner" role="status">
        <Icon name="sparkle" />
        <p className="update-banner__text">{t.updateBanner.available(shape.version)}</p>
        <div className="update-banner__actions">
          <button type="button" className="btn btn--primary btn--sm" onClick={() => void openLink('download')}>
            {t.updateBanner.download}
          </button>
          <button type="button" className="btn btn--quiet btn--sm" onClick={() => dismissUpdateBanner(shape.version)}>
            {t.common.later}
          </button>
        </div>
      </div>
    );
  }
  const text =
    shape.kind === 'installing'
      ? t.settings.updater.installing
      : shape.version
        ? t.updateBanner.ready(shape.version)
        : t.updateBanner.readyNoVersion;
  const blockedLine =
    shape.blocked === 'tasks_active' ? t.settings.updater.blockedTasks : shape.blocked === 'game_running' ? t.settings.updater.blockedGame : null;
  return (
    <div className="update-banner" role="status">
      <Icon name="sparkle" />
      <div className="update-banner__text">
        <p>{text}</p>
        {blockedLine ? <p className="update-banner__blocked">{blockedLine}</p> : null}
      </div>
      {shape.kind === 'ready' ? (
        <div className="update-banner__actions">
          <button type="button" className="btn btn--primary btn--sm" disabled={installing} onClick={() => void installUpdate()}>
            {t.updateBanner.restart}
          </button>
          <button type="button" className="btn btn--quiet btn--sm" onClick={() => dismissUpdateBanner(shape.version)}>
            {t.common.later}
          </button>
        </div>
      ) : null}
    </div>
  );
}
