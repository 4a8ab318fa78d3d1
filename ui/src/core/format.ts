// Numbers, sizes, durations and dates in the page's language.
import type { Locale } from './locales/fr';

const NBSP = '\u00a0';
const DAY_MS = 86_400_000;

const finite = (n: unknown): number => (typeof n === 'number' && Number.isFinite(n) ? n : 0);
const clamp = (n: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, n));

function supportsNumbers(tag: string): string | null {
  try {
    const canonical = Intl.getCanonicalLocales(tag)[0];
    if (!canonical) return null;
    return Intl.NumberFormat.supportedLocalesOf([canonical]).length > 0 ? canonical : null;
  } catch {
    return null;
  }
}

/**
 * The platform locale of a language: the system locale, the table's own
 * locale, then the bare code, the first of the same language that the
 * platform formats numbers for.
 */
export function intlLocale(lang: string, table: Locale, systemLocale: string): string {
  const candidates = [systemLocale.replace(/_/g, '-'), table.meta.intl, lang];
  for (const candidate of candidates) {
    const primary = candidate.split('-')[0]?.toLowerCase();
    if (!candidate || primary !== lang) continue;
    const canonical = supportsNumbers(candidate);
    if (canonical) return canonical;
  }
  return table.meta.intl;
}

/** A date from "YYYY-MM-DD" (a local calendar day), a timestamp text, a number or a Date. */
export function readDate(x: unknown): Date | null {
  if (x instanceof Date) return Number.isNaN(x.getTime()) ? null : x;
  if (typeof x === 'number') return Number.isFinite(x) ? new Date(x) : null;
  if (typeof x !== 'string' || x.trim() === '') return null;
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(x);
  if (day) {
    const date = new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]));
    return Number.isNaN(date.getTime()) ? null : date;
  }
  const t = Date.parse(x);
  return Number.isNaN(t) ? null : new Date(t);
}

/** Calendar days from x to now, between local midnights. */
function dayDifference(x: Date, now: Date): number {
  const a = new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const b = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  return Math.round((b - a) / DAY_MS);
}

export interface Formatter {
  readonly locale: string;
  number(n: number, maxFractionDigits?: number): string;
  rating(n: number): string;
  percent(n: number): string;
  bytes(n: number, fixed?: boolean): string;
  speed(n: number): string;
  duration(seconds: number): string;
  date(x: unknown): string;
  time(x: unknown): string;
  dateTime(x: unknown, now?: unknown): string;
  relativeDay(x: unknown, now?: unknown): string;
}

export function createFormatter(lang: string, table: Locale, systemLocale: string): Formatter {
  const locale = intlLocale(lang, table, systemLocale);
  const numberFormats = new Map<string, Intl.NumberFormat>();
  const numberFormat = (min: number, max: number): Intl.NumberFormat => {
    const key = `${min}:${max}`;
    let format = numberFormats.get(key);
    if (!format) {
      format = new Intl.NumberFormat(locale, { minimumFractionDigits: min, maximumFractionDigits: max });
      numberFormats.set(key, format);
    }
    return format;
  };
  const percentFormat = new Intl.NumberFormat(locale, { style: 'percent', maximumFractionDigits: 0 });
  const longDate = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric' });
  const shortDate = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', year: 'numeric' });
  const clock = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' });
  const relative = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  const f = table.format;
  const units = f.bytes;

  const unitDecimals = (unit: number, value: number): number => {
    if (unit <= 1) return 0;
    if (unit === 2) return value < 100 ? 1 : 0;
    return value < 10 ? 2 : 1;
  };
  const roundTo = (value: number, decimals: number): number => {
    const scale = 10 ** decimals;
    return Math.round(value * scale) / scale;
  };
  const nowOf = (now: unknown): Date => readDate(now) ?? new Date();

  const fmt: Formatter = {
    locale,
    number: (n, maxFractionDigits = 0) => numberFormat(0, maxFractionDigits).format(finite(n)),
    rating: (n) => numberFormat(1, 1).format(clamp(finite(n), 0, 5)),
    percent: (n) => percentFormat.format(clamp(finite(n), 0, 1)),
    bytes(n, fixed = false) {
      let value = Math.max(0, finite(n));
      if (value < 1024) {
        const whole = Math.round(value);
        return `${numberFormat(0, 0).format(whole)}${NBSP}${whole === 1 ? f.oneByte : units[0]}`;
      }
      const last = units.length - 1;
      let unit = 0;
      while (value >= 1024 && unit < last) {
        value /= 1024;
        unit += 1;
      }
      let decimals = unitDecimals(unit, value);
      if (roundTo(value, decimals) >= 1024 && unit < last) {
        value /= 1024;
        unit += 1;
        decimals = unitDecimals(unit, value);
      }
      return `${numberFormat(fixed ? decimals : 0, decimals).format(value)}${NBSP}${units[unit]}`;
    },
    speed: (n) => f.perSecond(fmt.bytes(n, true)),
    duration(seconds) {
      const s = Math.max(0, Math.round(finite(seconds)));
      if (s < 5) return f.fewSeconds;
      if (s < 60) return f.seconds(s);
      if (s < 600) {
        const m = Math.floor(s / 60);
        const rest = s % 60;
        return rest === 0 ? f.minutes(m) : f.minutesSeconds(m, rest);
      }
      if (s < 3600) return f.minutes(Math.min(59, Math.round(s / 60)));
      if (s < 86400) {
        let h = Math.floor(s / 3600);
        let m = Math.round((s % 3600) / 60);
        if (m === 60) {
          h += 1;
          m = 0;
        }
        return f.hoursMinutes(h, m);
      }
      let d = Math.floor(s / 86400);
      let h = Math.round((s % 86400) / 3600);
      if (h === 24) {
        d += 1;
        h = 0;
      }
      return f.daysHours(d, h);
    },
    date(x) {
      const date = readDate(x);
      return date ? longDate.format(date) : '';
    },
    time(x) {
      const date = readDate(x);
      return date ? clock.format(date) : '';
    },
    dateTime(x, now) {
      const date = readDate(x);
      if (!date) return '';
      const days = dayDifference(date, nowOf(now));
      const time = clock.format(date);
      if (days === 0) return f.todayAt(time);
      if (days === 1) return f.yesterdayAt(time);
      return f.dateTime(shortDate.format(date), time);
    },
    relativeDay(x, now) {
      const date = readDate(x);
      if (!date) return '';
      const days = dayDifference(date, nowOf(now));
      if (days < 0 || days > 30) return f.onDate(longDate.format(date));
      return relative.format(-days, 'day');
    },
  };
  return fmt;
}
