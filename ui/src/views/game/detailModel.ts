// What the game screen shows, worked out from the catalogue entry and the view.
import type { I18n } from '../../core/i18n';
import { localizedText } from '../../core/i18n';
import { revokedUpdateOffered } from '../../core/gameModel';
import type { CatalogGame, GameView } from '../../core/types';
import type { IconName } from '../../elements/Icon';

export interface InfoRow {
  key: string;
  label: string;
  value: string;
  lang?: string;
}

/** The information rows, in their order; a row whose value is blank is left out. */
export function infoRows(game: CatalogGame | null, view: GameView, i18n: I18n): InfoRow[] {
  const { t, fmt, lang } = i18n;
  const f = t.game.field;
  const release = game?.release ?? null;
  const installed = view.installed;
  const rows: InfoRow[] = [];
  const add = (key: keyof typeof f, value: string | null | undefined, valueLang?: string) => {
    if (value && value.trim() !== '') rows.push({ key, label: f[key], value, lang: valueLang });
  };
  add('version', release?.version);
  if (installed && (!release || installed.version !== release.version)) add('installedVersion', installed.version);
  if (release && release.size > 0) add('downloadSize', fmt.bytes(release.size));
  if (release && release.unpacked_size > 0 && !installed) add('diskSize', fmt.bytes(release.unpacked_size));
  if (installed && installed.size_bytes > 0) add('installedSize', fmt.bytes(installed.size_bytes));
  add('releaseDate', fmt.date(game?.release_date));
  if (release) add('updatedAt', fmt.date(release.published_at));
  const players = game?.players;
  if (players && players.min > 0) add('players', t.game.players(players.min, Math.max(players.min, players.max)));
  if (game?.controller_support) add('controller', t.game.controller[game.controller_support]);
  add('ageRating', game?.age_rating);
  if (installed?.last_played_at) add('lastPlayed', fmt.dateTime(installed.last_played_at));
  const requirements = localizedText(game?.min_requirements, lang);
  add('requirements', requirements.text.trim(), requirements.lang !== lang ? requirements.lang : undefined);
  return rows;
}

/** Release notes as list items: a leading "-", "•" or "*" and its blanks removed, empty lines dropped. */
export function releaseNoteLines(notes: string | null | undefined): string[] {
  return (notes ?? '')
    .split(/\r?\n/)
    .map((line) => line.trim().replace(/^[-•*]\s*/, '').trim())
    .filter((line) => line !== '');
}

export interface StatusNote {
  tone: 'info' | 'warning' | 'danger';
  icon: IconName;
  text: string;
}

export function statusNote(game: CatalogGame | null, view: GameView, edition: string, t: I18n['t']): StatusNote | null {
  const store = edition === 'store';
  switch (view.state) {
    case 'unavailable':
      if (store) return { tone: 'info', icon: 'info', text: t.game.notInStoreEditionNote };
      return game ? { tone: 'info', icon: 'info', text: t.game.comingSoonNote } : null;
    case 'revoked':
      return revokedUpdateOffered(view, game)
        ? { tone: 'warning', icon: 'shield', text: t.game.revokedUpdateNote(game?.release?.version ?? '') }
        : { tone: 'danger', icon: 'shield', text: t.game.revokedNote };
    case 'broken':
      return { tone: 'warning', icon: 'alert', text: store ? t.game.brokenNoteStore : t.game.brokenNote };
    case 'update_available':
      return game?.release ? { tone: 'info', icon: 'arrowUp', text: t.game.updateNote(game.release.version) } : null;
    case 'running':
      return { tone: 'info', icon: 'play', text: t.game.runningNote };
    case 'failed':
      return { tone: 'danger', icon: 'alert', text: errorText(t, view.task?.error?.code) };
    default:
      return null;
  }
}

/** The page's text for an error code, `unknown` for a missing or unknown one. */
export function errorText(t: I18n['t'], code: string | null | undefined): string {
  const table: Record<string, string> = t.error;
  return code && Object.prototype.hasOwnProperty.call(table, code) ? (table[code] ?? t.error.unknown) : t.error.unknown;
}

/** Busy games cannot be verified or uninstalled. */
export const BUSY_STATES: ReadonlySet<string> = new Set(['queued', 'downloading', 'paused', 'verifying', 'installing', 'running']);

const VOWEL = /^[aeiouyœæ]/i;

/**
 * The lead words of the credit line and whether a space follows them. In
 * French "de" before a vowel becomes "d’" joined to the first name.
 */
export function creditLead(words: string, firstName: string, lang: string): { text: string; space: boolean } {
  const lead = words.trimEnd();
  const first = firstName.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  if (lang === 'fr' && lead.endsWith(' de') && VOWEL.test(first)) return { text: `${lead.slice(0, -1)}’`, space: false };
  return { text: lead, space: true };
}

/** The lead words of a credit text, which the locale tables give as a sentence around the names. */
export function creditWords(sentence: (names: string) => string): string {
  const marker = '\u0000';
  return sentence(marker).split(marker)[0] ?? '';
}
