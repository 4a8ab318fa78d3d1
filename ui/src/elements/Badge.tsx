// A state badge: the kind's text with its colour mark.
import { appStore, currentI18n, type AppState } from '../core/appState';
import { useStore } from '../core/store';
import type { Locale } from '../core/locales/fr';

export type BadgeName = keyof Locale['badge'];

const selectLang = (s: AppState) => s.lang;

export function Badge({ kind }: { kind: BadgeName }) {
  useStore(appStore, selectLang);
  const { t } = currentI18n();
  return <span className={`badge badge--${kind}`}>{t.badge[kind]}</span>;
}
