// The settings screen: every section in its fixed order.
import { useEffect, useState, type CSSProperties, type ReactNode } from 'react';
import { loadStorageInfo, openLink, openLogsFolder, updateSettings, clearCache } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import { availableLanguages, languageFromLocale, localeTable } from '../../core/i18n';
import { useStore } from '../../core/store';
import type { SettingsView as Settings, StorageReport } from '../../core/types';
import { Icon } from '../../elements/Icon';
import { SelectField } from '../../elements/SelectField';
import { ListSkeleton } from '../../elements/skeletons';
import { SwitchSetting } from '../../elements/SwitchSetting';
import { enabledOf, useCommunity } from '../community/model';
import { FeedbackDialog } from '../community/FeedbackDialog';
import { ChatProfileSection } from '../lounge/ChatProfileSection';
import { useEdition, useI18n, usePending } from '../game/hooks';
import { DiagnosticsSection } from './DiagnosticsSection';
import { LibrarySection } from './LibrarySection';
import { storageParts, storageSegments } from './model';
import { UpdaterSection } from './UpdaterSection';

const selectSettings = (s: AppState) => s.settings;
const selectStorage = (s: AppState) => s.storage;
const selectSystemLocale = (s: AppState) => s.systemLocale;

function Section({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section className="settings-section" id={id} aria-labelledby={`${id}-title`}>
      <h2 className="settings-section__title" id={`${id}-title`}>
        {title}
      </h2>
      {children}
    </section>
  );
}

function LanguageSection({ settings }: { settings: Settings }) {
  const { t } = useI18n();
  const systemLocale = useStore(appStore, selectSystemLocale);
  const systemName = localeTable(languageFromLocale(systemLocale)).meta.name;
  const options = [
    { value: 'system', label: t.settings.language.system(systemName) },
    ...availableLanguages().map((l) => ({ value: l.code, label: l.name, lang: l.code })),
  ];
  return (
    <Section id="settings-language" title={t.settings.language.title}>
      <label className="field__label" htmlFor="settings-lang">
        {t.settings.language.label}
      </label>
      <p className="settings-section__hint" id="settings-lang-hint">
        {t.settings.language.hint}
      </p>
      <SelectField
        id="settings-lang"
        aria-describedby="settings-lang-hint"
        value={settings.language || 'system'}
        onChange={(language) => void updateSettings({ language })}
        options={options}
      />
    </Section>
  );
}

function StorageSection({ storage }: { storage: StorageReport | null }) {
  const { t, fmt } = useI18n();
  const s = t.settings.storage;
  const edition = useEdition();
  const clearing = usePending('clear_cache');
  const parts = storage ? storageParts(storage, edition) : [];
  const segments = storageSegments(parts);
  return (
    <Section id="settings-storage" title={s.title}>
      {storage ? (
        <>
          <div className="storage-bar" role="img" aria-label={s.barLabel}>
            {segments.map((seg) => (
              <span key={seg.part} className={`storage-bar__segment storage-bar__${seg.part}`} style={{ '--w': String(seg.share) } as CSSProperties} />
            ))}
          </div>
          <ul className="storage-legend">
            {parts.map((p) => (
              <li key={p.part} className="storage-legend__item">
                <span className={`storage-legend__swatch storage-bar__${p.part}`} aria-hidden="true" />
                <span>{s[p.part]}</span>
                <span className="tabular">{fmt.bytes(p.bytes)}</span>
              </li>
            ))}
            <li className="storage-legend__item">
              <span className="storage-legend__swatch storage-bar__free" aria-hidden="true" />
              <span>{s.free}</span>
              <span className="tabular">{fmt.bytes(storage.free_bytes)}</span>
            </li>
          </ul>
        </>
      ) : (
        <p className="settings-section__placeholder">{'\u00a0'}</p>
      )}
      <div className="settings-row">
        <button type="button" className="btn btn--ghost" disabled={clearing} onClick={() => void clearCache()}>
          <Icon name="trash" />
          <span>{s.clearCache}</span>
        </button>
      </div>
    </Section>
  );
}

function CommunityShortcuts() {
  const { t } = useI18n();
  const community = useCommunity();
  const [feedback, setFeedback] = useState(false);
  const enabled = enabledOf(community);
  if (!enabled.ratings && !enabled.reviews && !enabled.feedback) return null;
  return (
    <Section id="settings-community" title={t.settings.community.title}>
      {enabled.ratings || enabled.reviews ? <p className="settings-section__hint">{t.community.anonymous}</p> : null}
      {enabled.feedback ? (
        <>
          <button type="button" className="btn btn--ghost" onClick={() => setFeedback(true)}>
            <Icon name="wrench" />
            <span>{t.community.feedback.button}</span>
          </button>
          <FeedbackDialog open={feedback} gameId={null} onClose={() => setFeedback(false)} />
        </>
      ) : null}
    </Section>
  );
}

const ABOUT_LINKS = ['website', 'privacy', 'legal'] as const;

export function SettingsView() {
  const { t } = useI18n();
  const settings = useStore(appStore, selectSettings);
  const storage = useStore(appStore, selectStorage);
  const edition = useEdition();
  useEffect(() => {
    void loadStorageInfo();
  }, []);
  if (!settings) return <ListSkeleton rows={4} />;
  return (
    <div className="settings">
      <h1 className="screen__title">{t.settings.title}</h1>
      <LanguageSection settings={settings} />
      {edition !== 'store' ? <LibrarySection settings={settings} /> : null}
      <Section id="settings-games" title={t.settings.games.title}>
        {edition !== 'store' ? (
          <SwitchSetting
            id="settings-auto-update"
            label={t.settings.games.autoUpdate}
            hint={t.settings.games.autoUpdateHint}
            checked={settings.auto_update_games}
            onChange={(auto_update_games) => void updateSettings({ auto_update_games })}
          />
        ) : null}
        <SwitchSetting
          id="settings-minimize"
          label={t.settings.games.minimize}
          hint={t.settings.games.minimizeHint}
          checked={settings.minimize_on_launch}
          onChange={(minimize_on_launch) => void updateSettings({ minimize_on_launch })}
        />
      </Section>
      <StorageSection storage={storage} />
      <UpdaterSection />
      <DiagnosticsSection />
      <ChatProfileSection />
      <CommunityShortcuts />
      <Section id="settings-logs" title={t.settings.logs.title}>
        <p className="settings-section__hint">{t.settings.logs.hint}</p>
        <button type="button" className="btn btn--ghost" onClick={() => void openLogsFolder()}>
          <Icon name="folder" />
          <span>{t.settings.logs.open}</span>
        </button>
      </Section>
      <Section id="settings-about" title={t.settings.about.title}>
        <p className="sr-only" id="settings-external">
          {t.settings.about.externalHint}
        </p>
        <ul className="settings-links">
          {ABOUT_LINKS.map((target) => (
            <li key={target}>
              <button type="button" className="link-btn" aria-describedby="settings-external" onClick={() => void openLink(target)}>
                <span>{t.settings.about[target]}</span>
                <Icon name="external" className="icon--sm" />
              </button>
            </li>
          ))}
        </ul>
        <p className="settings-section__hint">{t.app.tagline}</p>
      </Section>
    </div>
  );
}
