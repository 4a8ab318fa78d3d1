import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { createFormatter } from '../src/core/format';
import { deepMerge, i18nFor, languageFromLocale, localizedString, localizedText, resolveLanguage } from '../src/core/i18n';
import { en } from '../src/core/locales/en';
import { fr } from '../src/core/locales/fr';

type Tree = { [key: string]: unknown };

function leaves(tree: Tree, prefix = ''): Map<string, unknown> {
  const out = new Map<string, unknown>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
      for (const [p, v] of leaves(value as Tree, path)) out.set(p, v);
    } else out.set(path, value);
  }
  return out;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'locales' || name === 'sim' ? [] : sourceFiles(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

/** The keys of tests/locale-keys.txt, each section's count checked against its list. */
function listedKeys(): { keys: string[]; miscounted: string[] } {
  const keys: string[] = [];
  const miscounted: string[] = [];
  for (const line of readFileSync(join(__dirname, 'locale-keys.txt'), 'utf8').split('\n')) {
    const section = /^(\w+) \((\d+)\): (.*)$/.exec(line.trim());
    if (!section) continue;
    const [, name, count, body] = section;
    const own = body!.split(';').flatMap((part) => {
      const group = /^([\w.]+) \{(.*)\}$/.exec(part.trim());
      const names = (group ? group[2]! : part).split(',').map((key) => key.trim());
      return names.filter(Boolean).map((key) => (group ? `${name}.${group[1]}.${key}` : `${name}.${key}`));
    });
    if (own.length !== Number(count)) miscounted.push(`${name}: ${own.length} of ${count}`);
    keys.push(...own);
  }
  return { keys, miscounted };
}

const frLeaves = leaves(fr as unknown as Tree);
const enLeaves = leaves(en as unknown as Tree);

/** Sample values for a function leaf: a distinct marker per parameter. */
const SAMPLE = [7, 3, 11];
const callWith = (f: (...a: unknown[]) => string, markers: unknown[]) => f(...markers.slice(0, f.length));

describe('locale tables', () => {
  it('holds every text key that the page uses', () => {
    const used = new Set<string>();
    for (const file of sourceFiles(join(__dirname, '../src'))) {
      for (const match of readFileSync(file, 'utf8').matchAll(/\bt\.([a-zA-Z_]+(?:\.[a-zA-Z0-9_]+)+)/g)) used.add(match[1]!);
    }
    expect(used.size).toBeGreaterThan(10);
    // A path may also name a whole group of texts (read by a key chosen at run time).
    const nodes = new Set([...frLeaves.keys()].flatMap((leaf) => leaf.split('.').slice(1).map((_, i, parts) => leaf.split('.').slice(0, parts.length - i).join('.'))));
    const missing = [...used].filter((key) => !frLeaves.has(key) && !nodes.has(key));
    expect(missing).toEqual([]);
  });

  it('holds exactly the listed texts', () => {
    const { keys, miscounted } = listedKeys();
    expect(miscounted).toEqual([]);
    expect(keys.length).toBeGreaterThan(600);
    const listed = new Set(keys);
    for (const table of [frLeaves, enLeaves]) {
      expect([...table.keys()].filter((key) => !listed.has(key))).toEqual([]);
      expect(keys.filter((key) => !table.has(key))).toEqual([]);
    }
  });

  it('has the same leaves, of the same kind, in both languages', () => {
    expect([...enLeaves.keys()].filter((k) => !frLeaves.has(k))).toEqual([]);
    expect([...frLeaves.keys()].filter((k) => !enLeaves.has(k))).toEqual([]);
    for (const [key, value] of frLeaves) {
      const other = enLeaves.get(key);
      expect(typeof other, key).toBe(typeof value);
      expect(Array.isArray(other), key).toBe(Array.isArray(value));
    }
  });

  it('inserts the same values in both languages', () => {
    for (const [key, value] of frLeaves) {
      if (typeof value !== 'function') continue;
      const f = value as (...a: unknown[]) => string;
      const g = enLeaves.get(key) as (...a: unknown[]) => string;
      expect(g.length, key).toBe(f.length);
      const markers = Array.from({ length: f.length }, (_, i) => `«${key}#${i}»`);
      const numeric = SAMPLE.slice(0, f.length);
      // Every parameter shows up in both texts, with text or with number arguments.
      for (const args of [markers, numeric]) {
        const a = callWith(f, args);
        const b = callWith(g, args);
        for (const arg of args) {
          const shown = (s: string) => s.includes(String(arg)) || s.includes(String(arg).padStart(2, '0'));
          expect(shown(a) === shown(b), `${key} with ${String(arg)}: "${a}" / "${b}"`).toBe(true);
        }
      }
    }
  });

  it('gives the texts that carry the launcher vocabulary', () => {
    expect(fr.error.disk_space).toBe(
      "Il n'y a pas assez d'espace sur le disque. Libérez de l'espace ou choisissez un autre dossier de bibliothèque.",
    );
    expect(en.community.error.chat_disabled).toBe("The players' lounge is closed for now.");
    expect(fr.game.installDone('Orbe')).toBe('Orbe est prêt à être lancé.');
    expect(en.settings.storage.cacheCleared('3 MB')).toBe('Cache cleared: 3 MB freed.');
    expect(fr.settings.language.system('Français')).toBe('Langue du système (Français)');
    expect([fr.common.separator, en.common.separator]).toEqual([' · ', ' · ']);
  });

  it.each([
    [0, '0 jeu', '0 games'],
    [1, '1 jeu', '1 game'],
    [2, '2 jeux', '2 games'],
  ])('counts %i', (n, french, english) => {
    expect(fr.common.gamesCount(n)).toBe(french);
    expect(en.common.gamesCount(n)).toBe(english);
  });
});

describe('language choice', () => {
  it.each([
    ['system', 'fr_CA', 'fr'],
    ['system', 'de-DE', 'en'],
    ['system', '', 'en'],
    ['fr', 'en-US', 'fr'],
    ['en', 'fr-FR', 'en'],
    ['it', 'fr-FR', 'fr'],
    ['', ' EN_gb ', 'en'],
  ])('setting %j with locale %j gives %s', (setting, locale, lang) => {
    expect(resolveLanguage(setting, locale)).toBe(lang);
  });

  it('languageFromLocale cuts at the first separator', () => {
    expect(languageFromLocale('fr-BE_x')).toBe('fr');
  });

  it('merges only the base keys and falls back on empty texts', () => {
    const merged = deepMerge({ a: 'A', b: { c: 'C', d: 'D' }, e: ['x'] }, { a: '', b: { c: 'c', z: 'z' }, e: 'y', extra: 1 });
    expect(merged).toEqual({ a: 'A', b: { c: 'c', d: 'D' }, e: 'y' });
    expect(deepMerge(['a'], { 0: 'b' })).toEqual(['a']);
  });

  it.each([
    [{ fr: 'Bonjour', en: 'Hello' }, 'en', { text: 'Hello', lang: 'en' }],
    [{ fr: 'Bonjour', en: null }, 'en', { text: 'Bonjour', lang: 'fr' }],
    [{ fr: 'Bonjour', en: '   ' }, 'en', { text: 'Bonjour', lang: 'fr' }],
    [{ fr: 'Bonjour', en: 'Hello' }, 'fr', { text: 'Bonjour', lang: 'fr' }],
    [null, 'en', { text: '', lang: 'fr' }],
  ])('localizedText(%j, %s)', (text, lang, expected) => {
    expect(localizedText(text, lang)).toEqual(expected);
    expect(localizedString(text, lang)).toBe(expected.text);
  });

  it('caches bundles and falls back to French for an unknown code', () => {
    expect(i18nFor('en', 'en-US')).toBe(i18nFor('en', 'en-US'));
    expect(i18nFor('xx', 'en-US').lang).toBe('fr');
  });
});

describe('formatting', () => {
  const frFmt = createFormatter('fr', fr, 'fr_FR');
  const enFmt = createFormatter('en', en, 'en-US');
  const nb = (s: string) => s.replace(/[\u00a0\u202f]/g, ' ');

  it.each([
    [0, false, '0 octets', '0 bytes'],
    [1, false, '1 octet', '1 byte'],
    [1023, false, '1 023 octets', '1,023 bytes'],
    [1024, false, '1 Ko', '1 KB'],
    [1048575, false, '1 Mo', '1 MB'],
    [1048575, true, '1,0 Mo', '1.0 MB'],
    [1.5 * 1048576, true, '1,5 Mo', '1.5 MB'],
    [150 * 1048576, false, '150 Mo', '150 MB'],
    [2.345 * 1073741824, true, '2,35 Go', '2.35 GB'],
    [12.34 * 1073741824, false, '12,3 Go', '12.3 GB'],
    [-5, false, '0 octets', '0 bytes'],
    [Number.NaN, false, '0 octets', '0 bytes'],
  ])('bytes(%d, fixed %s)', (n, fixed, french, english) => {
    expect(nb(frFmt.bytes(n, fixed))).toBe(french);
    expect(nb(enFmt.bytes(n, fixed))).toBe(english);
    expect(frFmt.bytes(n, fixed)).toContain('\u00a0');
  });

  it('writes a speed with fixed decimals', () => {
    expect(nb(enFmt.speed(1048576))).toBe('1.0 MB/s');
  });

  it.each([
    [4, 'quelques secondes', 'a few seconds'],
    [42, '42 s', '42 s'],
    [120, '2 min', '2 min'],
    [125, '2 min 05 s', '2 min 05 s'],
    [3570, '59 min', '59 min'],
    [3599, '59 min', '59 min'],
    [3660, '1 h 01 min', '1 h 01 min'],
    [7199, '2 h 00 min', '2 h 00 min'],
    [86399, '24 h 00 min', '24 h 00 min'],
    [86400, '1 j', '1 d'],
    [90000, '1 j 1 h', '1 d 1 h'],
    [172799, '2 j', '2 d'],
  ])('duration(%d)', (s, french, english) => {
    expect(frFmt.duration(s)).toBe(french);
    expect(enFmt.duration(s)).toBe(english);
  });

  it('writes dates, relative days and times in the language', () => {
    const now = new Date(2026, 2, 15, 18, 30);
    expect(frFmt.date('2026-03-01')).toBe('1 mars 2026');
    expect(enFmt.date('2026-03-01')).toBe('March 1, 2026');
    expect(frFmt.date('not a date')).toBe('');
    expect(frFmt.dateTime(new Date(2026, 2, 15, 9, 5), now)).toBe('aujourd’hui à 09:05'.replace('’', "'"));
    expect(enFmt.dateTime(new Date(2026, 2, 14, 21, 0), now)).toMatch(/^yesterday at 09:00\sPM$/);
    expect(frFmt.dateTime(new Date(2026, 1, 2, 8, 0), now)).toBe('2 févr. 2026 à 08:00');
    expect(frFmt.relativeDay(new Date(2026, 2, 12), now)).toBe('il y a 3 jours');
    expect(enFmt.relativeDay(new Date(2026, 2, 14), now)).toBe('yesterday');
    expect(frFmt.relativeDay(new Date(2026, 1, 12), now)).toBe('le 12 février 2026');
    expect(enFmt.relativeDay(new Date(2026, 2, 16), now)).toBe('on March 16, 2026');
  });

  it('numbers, ratings and percents follow the language', () => {
    expect(nb(frFmt.number(1234567.891, 2))).toBe('1 234 567,89');
    expect(enFmt.rating(7)).toBe('5.0');
    expect(frFmt.rating(3.25)).toBe('3,3');
    expect(nb(frFmt.percent(0.427))).toBe('43 %');
    expect(enFmt.percent(2)).toBe('100%');
  });

  it('takes the platform locale of the system when it speaks the language', () => {
    expect(createFormatter('fr', fr, 'fr_CA').locale).toBe('fr-CA');
    expect(createFormatter('fr', fr, 'de_DE').locale).toBe('fr-FR');
    expect(createFormatter('en', en, '').locale).toBe('en-US');
  });
});
