// The settings screen's pure rules: installed summary, storage bar, updater
// status line and the diagnostics rows with their copy text.
import type { Formatter } from '../../core/format';
import type { Locale } from '../../core/i18n';
import { ACTIVE_PHASES, type GameView, type StorageReport, type UpdaterStatus } from '../../core/types';

export interface InstalledSummary {
  count: number;
  bytes: number;
  /** A game runs, or a task waits or works (paused ones too: the core refuses a move while any task exists). */
  blocked: boolean;
}

export function installedSummary(views: Record<string, GameView>): InstalledSummary {
  let count = 0;
  let bytes = 0;
  let blocked = false;
  for (const view of Object.values(views)) {
    if (view.installed) {
      count += 1;
      bytes += Math.max(0, view.installed.size_bytes || 0);
    }
    if (view.state === 'running') blocked = true;
    const phase = view.task?.phase;
    if (phase && (ACTIVE_PHASES as readonly string[]).includes(phase)) blocked = true;
  }
  return { count, bytes, blocked };
}

/** Whether the chosen folder lacks room for the games it would receive. */
export function lacksSpace(summary: InstalledSummary, moveGames: boolean, freeBytes: number): boolean {
  return moveGames && summary.count > 0 && freeBytes < summary.bytes;
}

export type StoragePart = 'games' | 'downloads' | 'cache';

export interface StorageSegment {
  part: StoragePart;
  bytes: number;
  /** Share of the parts' sum, 0..1. */
  share: number;
}

export function storageParts(storage: StorageReport, edition: string): { part: StoragePart; bytes: number }[] {
  const parts: { part: StoragePart; bytes: number }[] = [{ part: 'games', bytes: storage.games_bytes }];
  if (edition !== 'store') parts.push({ part: 'downloads', bytes: storage.downloads_bytes });
  parts.push({ part: 'cache', bytes: storage.cache_bytes });
  return parts.map((p) => ({ ...p, bytes: Number.isFinite(p.bytes) ? Math.max(0, p.bytes) : 0 }));
}

/** The bar's segments: parts above 0, each by its share of the sum; none when the sum is 0. */
export function storageSegments(parts: readonly { part: StoragePart; bytes: number }[]): StorageSegment[] {
  const sum = parts.reduce((a, p) => a + p.bytes, 0);
  if (sum <= 0) return [];
  return parts.filter((p) => p.bytes > 0).map((p) => ({ ...p, share: p.bytes / sum }));
}

/** The status line of the launcher's updates. */
export function updaterLine(t: Locale, fmt: Formatter, status: UpdaterStatus | null): string {
  const u = t.settings.updater;
  const version = status?.version ?? '';
  switch (status?.state) {
    case 'checking':
      return u.checking;
    case 'available':
      return status.managed_by === 'manual' ? u.availableManual(version) : u.available(version);
    case 'downloading':
      return status.progress === null || status.progress === undefined
        ? u.downloadingUnknown(version)
        : u.downloading(version, fmt.percent(status.progress));
    case 'ready':
      return u.ready(version);
    case 'installing':
      return u.installing;
    case 'error':
      return u.error;
    default:
      return u.idle;
  }
}

export interface DiagnosticsRow {
  key: string;
  label: string;
  value: string;
}

const text = (x: unknown): string => (typeof x === 'string' ? x : '');
const count = (fmt: Formatter, x: unknown): string => fmt.number(typeof x === 'number' ? x : 0);

export function diagnosticsRows(t: Locale, fmt: Formatter, d: Record<string, unknown>, now?: unknown): DiagnosticsRow[] {
  const g = t.settings.diagnostics;
  const when = (x: unknown) => (text(x) ? fmt.dateTime(x, now) : g.never);
  const rows: DiagnosticsRow[] = [];
  const add = (key: keyof typeof g, value: string) => rows.push({ key, label: g[key] as string, value });
  add('version', text(d['app_version']));
  add('distribution', d['distribution'] === 'microsoft_store' ? g.distributionStore : g.distributionDesktop);
  add('connection', `${d['online'] === true ? g.online : g.offline} (${text(d['server'])})`);
  add('lastSync', when(d['last_sync_at']));
  add('lastAttempt', when(d['last_attempt_at']));
  add('generated', when(d['catalog_generated_at']));
  const sources: Record<string, string> = { server: g.sourceServer, cache: g.sourceCache, bundle: g.sourceBundle };
  add('source', sources[text(d['catalog_source'])] ?? g.sourceNone);
  add('serverGames', count(fmt, d['catalog_games']));
  add('displayedGames', count(fmt, d['displayed_games']));
  add('installedGames', count(fmt, d['installed_games']));
  if (d['bundled_games'] !== null && d['bundled_games'] !== undefined) {
    add('bundledGames', count(fmt, d['bundled_games']));
    add('unavailableGames', count(fmt, d['unavailable_games']));
  }
  const error = d['last_error'] as { code?: unknown; message?: unknown } | null | undefined;
  if (error && typeof error === 'object') {
    const code = text(error.code);
    const errors: Record<string, string> = t.error;
    const known = Object.prototype.hasOwnProperty.call(errors, code) ? errors[code] : undefined;
    add('error', `${known ?? code} (${code} : ${text(error.message)})`);
  } else add('error', g.noError);
  const rejected = Array.isArray(d['bundle_rejected']) ? (d['bundle_rejected'] as { game_id?: unknown; reason?: unknown }[]) : [];
  if (rejected.length > 0) add('rejected', rejected.map((r) => `${text(r.game_id)} (${text(r.reason)})`).join(' ; '));
  const os = d['os'] as { family?: unknown; build?: unknown; arch?: unknown } | null | undefined;
  if (os && typeof os === 'object') add('system', [os.family, os.build, os.arch].map((x) => (x === undefined || x === null ? '' : String(x))).filter(Boolean).join(' '));
  return rows;
}

/** What the copy button writes: a title line, then "label : value" per row. */
export function diagnosticsCopyText(t: Locale, rows: readonly DiagnosticsRow[]): string {
  return [`KORVENDIL — ${t.settings.diagnostics.title}`, ...rows.map((r) => `${r.label} : ${r.value}`)].join('\n');
}
