// The launcher's own updates: version, status, notes and the one action.
import { checkForUpdate, installUpdate, openLink } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import { useStore } from '../../core/store';
import { Icon } from '../../elements/Icon';
import { ProgressBar } from '../../elements/ProgressBar';
import { useEdition, useI18n, usePending } from '../game/hooks';
import { releaseNoteLines } from '../game/detailModel';
import { updaterLine } from './model';

const selectUpdater = (s: AppState) => s.updater;
const selectVersion = (s: AppState) => s.appVersion;

export function UpdaterSection() {
  const { t, fmt } = useI18n();
  const u = t.settings.updater;
  const edition = useEdition();
  const status = useStore(appStore, selectUpdater);
  const appVersion = useStore(appStore, selectVersion);
  const checking = usePending('updater_check');
  const installing = usePending('updater_install');
  const body = () => {
    if (edition !== 'desktop')
      return (
        <>
          <p>{u.current(appVersion)}</p>
          <p className="settings-section__hint">{edition === 'msix' ? u.storeManagedLauncher : u.storeManaged}</p>
        </>
      );
    const state = status?.state ?? 'idle';
    const notes = ['available', 'downloading', 'ready'].includes(state) ? releaseNoteLines(status?.notes) : [];
    let action;
    if (state === 'ready')
      action = (
        <button type="button" className="btn btn--primary" disabled={installing} onClick={() => void installUpdate()}>
          {u.restart}
        </button>
      );
    else if (state === 'available' && status?.managed_by === 'manual')
      action = (
        <button type="button" className="btn btn--primary" onClick={() => void openLink('download')}>
          {u.download}
        </button>
      );
    else
      action = (
        <button
          type="button"
          className="btn btn--ghost"
          disabled={checking || state === 'checking' || state === 'downloading' || state === 'installing'}
          onClick={() => void checkForUpdate()}
        >
          <Icon name="refresh" className={state === 'checking' ? 'is-spinning' : undefined} />
          <span>{u.check}</span>
        </button>
      );
    return (
      <>
        <p>{u.current(status?.current_version || appVersion)}</p>
        <p className="updater__status" role="status">
          {updaterLine(t, fmt, status)}
        </p>
        {state === 'downloading' ? <ProgressBar value={status?.progress ?? null} label={u.progressLabel} /> : null}
        {notes.length > 0 ? (
          <div className="updater__notes">
            <h3 className="settings-section__subtitle">{u.notes}</h3>
            <ul>
              {notes.map((line, i) => (
                <li key={i}>{line}</li>
              ))}
            </ul>
          </div>
        ) : null}
        {status?.blocked_reason === 'tasks_active' || status?.blocked_reason === 'game_running' ? (
          <p className="note note--warning">
            <Icon name="alert" />
            <span>{status.blocked_reason === 'tasks_active' ? u.blockedTasks : u.blockedGame}</span>
          </p>
        ) : null}
        <div className="settings-row">{action}</div>
      </>
    );
  };
  return (
    <section className="settings-section" id="settings-updater" aria-labelledby="settings-updater-title">
      <h2 className="settings-section__title" id="settings-updater-title">
        {u.title}
      </h2>
      {body()}
    </section>
  );
}
