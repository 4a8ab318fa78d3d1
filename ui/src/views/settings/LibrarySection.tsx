// The library folder: where games go, changing it, and moving the installed games.
import { useState } from 'react';
import { chooseLibraryDir, openLibraryFolder, setLibraryDir } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import { lastOf, shallowEqual, useStore } from '../../core/store';
import type { SettingsView } from '../../core/types';
import { ConfirmDialog } from '../../elements/ConfirmDialog';
import { Icon } from '../../elements/Icon';
import { ProgressBar } from '../../elements/ProgressBar';
import { useI18n } from '../game/hooks';
import { installedSummary, lacksSpace } from './model';

const selectMove = (s: AppState) => s.libraryMove;
const selectFree = (s: AppState) => s.storage?.free_bytes ?? null;
const lastSummary = lastOf(installedSummary);
const selectSummary = (s: AppState) => lastSummary(s.views);

export function LibrarySection({ settings }: { settings: SettingsView }) {
  const { t, fmt } = useI18n();
  const l = t.settings.library;
  const move = useStore(appStore, selectMove);
  const free = useStore(appStore, selectFree);
  const summary = useStore(appStore, selectSummary, shallowEqual);
  const [choosing, setChoosing] = useState(false);
  const [chosen, setChosen] = useState<{ path: string; free_bytes: number } | null>(null);
  const [moveGames, setMoveGames] = useState(true);

  const change = async () => {
    setChoosing(true);
    const folder = await chooseLibraryDir();
    setChoosing(false);
    if (!folder) return;
    setMoveGames(true);
    setChosen(folder);
  };
  const confirm = () => {
    if (!chosen) return;
    const { path } = chosen;
    setChosen(null);
    void setLibraryDir(path, moveGames && summary.count > 0);
  };

  const current = settings.library_dir ?? '';
  const noRoom = chosen ? lacksSpace(summary, moveGames, chosen.free_bytes) : false;
  return (
    <section className="settings-section" id="settings-library" aria-labelledby="settings-library-title">
      <h2 className="settings-section__title" id="settings-library-title">
        {l.title}
      </h2>
      <p className="field__label">{l.label}</p>
      <p className="settings-section__hint">{l.hint}</p>
      <p className="library-path">
        <Icon name="folder" />
        <span className="library-path__text">{current}</span>
        {current !== '' && current === settings.default_library_dir ? <span className="chip">{l.isDefault}</span> : null}
      </p>
      <div className="settings-row">
        <span className="settings-row__text tabular">{free === null ? '\u00a0' : l.free(fmt.bytes(free))}</span>
        <button type="button" className="btn btn--ghost" disabled={choosing || move !== null} onClick={() => void change()}>
          {l.change}
        </button>
        <button type="button" className="btn btn--ghost" onClick={() => void openLibraryFolder()}>
          <Icon name="folder" />
          <span>{l.open}</span>
        </button>
      </div>
      {move ? (
        <div className="library-move" role="status">
          <p>{l.moving}</p>
          <ProgressBar value={move.total > 0 ? move.done / move.total : null} label={l.moving} />
          <p className="settings-section__hint">
            {move.total > 0 ? `${l.movingProgress(move.done, move.total)}${t.common.separator}` : ''}
            {l.movingHint}
          </p>
        </div>
      ) : null}
      <ConfirmDialog
        open={chosen !== null}
        title={l.confirmTitle}
        confirmLabel={l.confirm}
        confirmDisabled={noRoom || summary.blocked}
        onConfirm={confirm}
        onCancel={() => setChosen(null)}
        body={
          chosen ? (
            <>
              <p className="library-path__text">{l.confirmFrom(current)}</p>
              <p className="library-path__text">
                {l.confirmTo(chosen.path)}
                {t.common.separator}
                {l.free(fmt.bytes(chosen.free_bytes))}
              </p>
              {summary.count > 0 ? (
                <label className="check">
                  <input type="checkbox" checked={moveGames} aria-describedby="library-move-hint" onChange={(e) => setMoveGames(e.target.checked)} />
                  <span>{l.moveGames}</span>
                </label>
              ) : null}
              {summary.count > 0 ? (
                <p className="field__hint" id="library-move-hint">
                  {l.moveGamesHint(summary.count, fmt.bytes(summary.bytes))}
                </p>
              ) : null}
              {noRoom ? (
                <p className="note note--danger">
                  <Icon name="alert" />
                  <span>{l.notEnoughSpace(fmt.bytes(summary.bytes))}</span>
                </p>
              ) : null}
              {summary.blocked ? (
                <p className="note note--warning">
                  <Icon name="alert" />
                  <span>{l.blocked}</span>
                </p>
              ) : null}
            </>
          ) : null
        }
      />
    </section>
  );
}
