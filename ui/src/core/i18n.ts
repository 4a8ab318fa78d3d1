// Locale tables, language choice and the per-language bundle of texts and formats.
import { createFormatter, type Formatter } from './format';
import { en } from './locales/en';
import { fr, type Locale } from './locales/fr';
import type { LocalizedText } from './types';

export type { Locale } from './locales/fr';

const isPlainObject = (x: unknown): x is Record<string, unknown> =>
  typeof x === 'object' && x !== null && !Array.isArray(x);

/**
 * `over` laid on `base`: only the base's keys are kept; a value of `over`
 * that is null, absent or the empty text leaves the base's value.
 */
export function deepMerge<T>(base: T, over: unknown): T {
  if (!isPlainObject(base) || !isPlainObject(over)) return base;
  const out: Record<string, unknown> = {};
  for (const [key, baseValue] of Object.entries(base)) {
    const value = over[key];
    if (value === null || value === undefined || value === '') out[key] = baseValue;
    else out[key] = isPlainObject(baseValue) ? deepMerge(baseValue, value) : value;
  }
  return out as T;
}

/** Every table, French complete and the others merged over it. */
export function buildTables(sources: Record<string, unknown>): Map<string, Locale> {
  const tables = new Map<string, Locale>([['fr', fr]]);
  for (const [code, table] of Object.entries(sources)) {
    if (code === 'fr' || !/^[a-z]{2,3}$/.test(code)) continue;
    tables.set(code, deepMerge(fr, table));
  }
  return tables;
}

const TABLES = buildTables({ en });

export function availableLanguages(): { code: string; name: string }[] {
  const others = [...TABLES.entries()]
    .filter(([code]) => code !== 'fr')
    .map(([code, table]) => ({ code, name: table.meta.name }))
    .sort((a, b) => a.name.localeCompare(b.name));
  return [{ code: 'fr', name: fr.meta.name }, ...others];
}

export function localeTable(code: string): Locale {
  return TABLES.get(code) ?? fr;
}

/** "fr_CA" → "fr"; an unknown language falls back to English, then French. */
export function languageFromLocale(locale: string | null | undefined): string {
  const code = (locale ?? '').trim().toLowerCase().split(/[-_]/)[0] ?? '';
  if (TABLES.has(code)) return code;
  return TABLES.has('en') ? 'en' : 'fr';
}

/** The language of a setting ("system", "fr", "en"), following the system locale for "system". */
export function resolveLanguage(setting: string | null | undefined, systemLocale: string | null | undefined): string {
  if (setting && setting !== 'system' && TABLES.has(setting)) return setting;
  return languageFromLocale(systemLocale);
}

/** The catalogue text in `lang`, or the French one when it has no real translation. */
export function localizedText(text: LocalizedText | null | undefined, lang: string): { text: string; lang: string } {
  if (!text) return { text: '', lang: 'fr' };
  if (lang !== 'fr') {
    const translated = text[lang];
    if (typeof translated === 'string' && translated.trim() !== '') return { text: translated, lang };
  }
  return { text: typeof text.fr === 'string' ? text.fr : '', lang: 'fr' };
}

export function localizedString(text: LocalizedText | null | undefined, lang: string): string {
  return localizedText(text, lang).text;
}

export interface I18n {
  lang: string;
  t: Locale;
  fmt: Formatter;
  loc: (text: LocalizedText | null | undefined) => string;
}

const bundles = new Map<string, I18n>();

export function i18nFor(lang: string, systemLocale: string): I18n {
  const code = TABLES.has(lang) ? lang : 'fr';
  const key = `${code}\u0000${systemLocale}`;
  let bundle = bundles.get(key);
  if (!bundle) {
    const t = localeTable(code);
    bundle = { lang: code, t, fmt: createFormatter(code, t, systemLocale), loc: (text) => localizedString(text, code) };
    bundles.set(key, bundle);
  }
  return bundle;
}
