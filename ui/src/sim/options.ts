// Options of the simulation: given by the caller, else read from the page
// address. A parameter whose value is not one of those listed is ignored.

import type { SimClock } from './clock';

export const SCENARIOS = ['default', 'large', 'empty', 'first-run', 'no-featured'] as const;
export type Scenario = (typeof SCENARIOS)[number];
export type Edition = 'desktop' | 'store' | 'msix';
export type CommunityMode = 'on' | 'closed' | 'off';
export type LiveMode = 'on' | 'closed' | 'hidden' | 'off';
export type LanguageSetting = 'system' | 'fr' | 'en';
export type KeepMode = 'none' | 'session';

export interface MockOptions {
  scenario?: Scenario;
  language?: LanguageSetting;
  edition?: Edition;
  community?: CommunityMode;
  live?: LiveMode;
  /** Milliseconds that every command waits once; slow commands wait multiples of it. */
  latency?: number;
  /** A catalogue sync shortly after `bootstrap`. */
  backgroundSync?: boolean;
  systemLocale?: string;
  /** Seed of the random source; the same seed replays the same run. */
  seed?: number;
  clock?: SimClock;
  /** The address query to read instead of the page's own. */
  search?: string;
  /** Where the simulated core keeps its files across a reload: nowhere, or the tab's session. */
  keep?: KeepMode;
}

export interface ResolvedOptions {
  scenario: Scenario;
  language: LanguageSetting;
  edition: Edition;
  community: CommunityMode;
  live: LiveMode;
  latency: number;
  backgroundSync: boolean;
  systemLocale: string;
  seed: number;
  keep: KeepMode;
}

function oneOf<T extends string>(value: string | null, allowed: readonly T[]): T | undefined {
  return allowed.find((v) => v === value);
}

function pageSearch(): string {
  return typeof location === 'undefined' ? '' : location.search;
}

function browserLocale(): string {
  return typeof navigator !== 'undefined' && navigator.language ? navigator.language : 'fr-FR';
}

export function resolveOptions(options: MockOptions = {}): ResolvedOptions {
  const params = new URLSearchParams(options.search ?? pageSearch());
  const latency = options.latency ?? 90;
  return {
    scenario: options.scenario ?? oneOf(params.get('scenario'), SCENARIOS) ?? 'default',
    language: options.language ?? oneOf(params.get('lang'), ['fr', 'en'] as const) ?? 'system',
    edition: options.edition ?? oneOf(params.get('edition'), ['store', 'msix'] as const) ?? 'desktop',
    community: options.community ?? oneOf(params.get('community'), ['off', 'closed'] as const) ?? 'on',
    live: options.live ?? oneOf(params.get('live'), ['off', 'closed', 'hidden'] as const) ?? 'on',
    latency: Number.isFinite(latency) && latency >= 0 ? latency : 90,
    backgroundSync: options.backgroundSync ?? true,
    systemLocale: options.systemLocale ?? browserLocale(),
    seed: (options.seed ?? 0x4b56) >>> 0,
    keep: options.keep ?? oneOf(params.get('keep'), ['session'] as const) ?? 'none',
  };
}

/** The current address with its `scenario` parameter replaced. */
export function scenarioHref(href: string, scenario: Scenario): string {
  const url = new URL(href);
  url.searchParams.set('scenario', scenario);
  return url.toString();
}
