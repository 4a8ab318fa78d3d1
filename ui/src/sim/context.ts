// The simulated core's state and the helpers that every part of the
// simulation shares: events, waits, the action log and refusals.

import type { SimClock, TimerId } from './clock';
import type { ResolvedOptions } from './options';
import type { Rng } from './random';
import type { Catalog, ErrorJson, InstalledRecord, NetStatus, SettingsView, TaskJson, UpdaterStatus } from './types';
import type * as DemoData from './data';
import type { CommunityState } from './community-sim';
import type { LiveState } from './live-sim';
import type { NewsState } from './news-sim';
import type { Kept } from './kept';

export type DemoDataModule = typeof DemoData;

export type FailureStage = 'download' | 'verify' | 'install' | 'start';

export interface SimTask extends TaskJson {
  createdMs: number;
  failure: { code: string; stage: FailureStage; at: number } | null;
  /** When the current verifying or installing step ends. */
  stepEndsAt: number | null;
}

export interface SimState {
  /** When the simulation started: the demo data's ages count from here. */
  startedAt: number;
  catalog: Catalog | null;
  trailers: Record<string, string>;
  revoked: Record<string, number[]>;
  net: NetStatus;
  settings: SettingsView;
  updater: UpdaterStatus;
  cacheBytes: number;
  speed: number;
  failNext: string | null;
  /** A refusal scripted for the next call of one command. */
  refuseNext: { command: string; code: string } | null;
  blockNextLaunch: boolean;
  breakOnVerify: boolean;
  installed: Map<string, InstalledRecord>;
  /** One task per game: an active one, or the last finished record. */
  tasks: Map<string, SimTask>;
  current: string | null;
  verifying: Set<string>;
  broken: Set<string>;
  running: Map<string, TimerId>;
  lastCreatedMs: number;
  log: string[];
  community: CommunityState;
  news: NewsState;
  live: LiveState;
}

/** The page's own check of a review form: field name to problem code. */
export type ReviewCheck = (review: { nickname: string; body: string }) => Record<string, string>;

export interface SimContext {
  readonly opts: ResolvedOptions;
  readonly checkReview: ReviewCheck;
  readonly clock: SimClock;
  readonly rng: Rng;
  readonly data: DemoDataModule;
  readonly state: SimState;
  /** What survives a reload of the page. */
  readonly kept: Kept;
  emit(event: string, payload: unknown): void;
  /** Records a simulated side effect (newest first, six kept). */
  logAction(line: string): void;
  /** Tells the control panel that something it shows changed. */
  touch(): void;
  /** Waits `multiples` times the latency. */
  wait(multiples: number): Promise<void>;
  /** Runs `run` once after `ms`. */
  later(ms: number, run: () => void): TimerId;
  /** The tick of tasks and launcher download, started when there is work. */
  wakeTicker(): void;
}

export const MIB = 1048576;
export const GIB = 1024 * MIB;
export const DAY_MS = 86_400_000;

/** A rejection as the launcher sends it. */
export class SimError extends Error implements ErrorJson {
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.code = code;
  }
  toJSON(): ErrorJson {
    return { code: this.code, message: this.message };
  }
}

export function refuse(code: string, message: string): never {
  throw new SimError(code, message);
}

export function gameIdValid(id: unknown): id is string {
  return typeof id === 'string' && /^[a-z0-9](?:[a-z0-9-]{0,46}[a-z0-9])?$/.test(id);
}

export function argGameId(args: Record<string, unknown>): string {
  const id = args['game_id'];
  if (!gameIdValid(id)) refuse('invalid_path', 'identifiant de jeu invalide');
  return id;
}

export function catalogGame(ctx: SimContext, id: string) {
  return ctx.state.catalog?.games.find((g) => g.id === id) ?? null;
}
