// The development simulation of the launcher's core: an `IpcAdapter` of kind
// "mock" that answers the 49 commands and sends the 9 events with timing,
// failures, moving downloads and a changing catalogue. The page loads it only
// when the shell's bridge is missing; its demo data come in their own chunk.

import type { CommandArgs, EventHandler, IpcAdapter, Unlisten } from '../core/ipc';
import type { SimClock, TimerId } from './clock';
import { systemClock } from './clock';
import type { DemoDataModule, ReviewCheck, SimContext, SimState } from './context';
import { MIB, SimError, argGameId } from './context';
import type { MockOptions, ResolvedOptions, Scenario } from './options';
import { resolveOptions } from './options';
import { createRng, isoSeconds } from './random';
import type { Rng } from './random';
import * as community from './community-sim';
import * as games from './games-sim';
import * as live from './live-sim';
import * as news from './news-sim';
import * as system from './system-sim';
import type { KeptStorage } from './kept';
import { keptIn, sessionKept } from './kept';

export type { MockOptions, Scenario } from './options';
// The control panel takes these from here, so they stay in the simulation's file.
export { SCENARIOS, scenarioHref } from './options';

const LOG_SIZE = 6;

export interface MockSnapshot {
  scenario: Scenario;
  online: boolean;
  failNext: string | null;
  refuseNext: { command: string; code: string } | null;
  speed: number;
  blockNextLaunch: boolean;
  breakOnVerify: boolean;
  running: string[];
  updater: string;
  log: string[];
}

export interface MockControls {
  getSnapshot(): MockSnapshot;
  subscribe(listener: () => void): () => void;
  setOnline(online: boolean): void;
  setFailNext(code: string | null): void;
  /** Makes the next call of `command` fail with `code`, as the core refuses work it cannot do now. */
  setRefuseNext(command: string, code: string): void;
  setSpeed(factor: number): void;
  setBlockNextLaunch(on: boolean): void;
  setBreakOnVerify(on: boolean): void;
  exitGames(exitCode?: number): void;
  /** Publishes a newer release of an installed game; resolves with its id, or null. */
  publishGameUpdate(): Promise<string | null>;
  publishLauncherUpdate(): void;
  failLauncherUpdate(): void;
  chatOthersWrite(): void;
  tickPresence(): void;
  /** Suspends, bans or locks the player's lounge profile, to see the moderation states. */
  sanctionProfile(status: 'active' | 'suspended' | 'banned', locked?: boolean): void;
  /** Resolves once the demo data are loaded and the simulated core exists. */
  ready(): Promise<void>;
}

export interface MockIpc extends IpcAdapter {
  readonly kind: 'mock';
  readonly controls: MockControls;
}

export interface CreateMockOptions extends MockOptions {
  /**
   * The page's review form check (`validateReview`). Without it the simulated
   * service applies only its own rules (reserved nicknames).
   */
  checkReview?: ReviewCheck;
  /** Where the demo data come from; the data chunk when not given. */
  loadData?: () => Promise<DemoDataModule>;
  /** Where the kept state lives; the tab's session storage when `keep` is "session", else nowhere. */
  storage?: KeptStorage | null;
}

type Handler = (ctx: SimContext, args: CommandArgs) => unknown;

const id = (args: CommandArgs) => ({ game_id: argGameId(args) });

/** Every command, with the work it stands for. Extra waits are multiples of the latency. */
const COMMANDS: Record<string, Handler> = {
  bootstrap: (ctx) => system.bootstrap(ctx),
  get_diagnostics: (ctx, a) => system.getDiagnostics(ctx, a),
  install_game: (ctx, a) => games.requestInstall(ctx, id(a).game_id),
  pause_task: (ctx, a) => games.pauseTask(ctx, a),
  resume_task: (ctx, a) => games.resumeTask(ctx, a),
  cancel_task: (ctx, a) => games.cancelTask(ctx, a),
  launch_game: (ctx, a) => games.launchGame(ctx, a),
  track_view: (ctx, a) => system.trackView(ctx, a),
  uninstall_game: (ctx, a) => games.uninstallGame(ctx, a),
  verify_game: (ctx, a) => games.verifyGame(ctx, a),
  open_game_folder: (ctx, a) => games.openGameFolder(ctx, a),
  chat_block: (ctx, a) => live.chatBlock(ctx, a),
  chat_blocks: (ctx) => live.chatBlocks(ctx),
  chat_unblock: (ctx, a) => live.chatUnblock(ctx, a),
  get_settings: (ctx) => ctx.state.settings,
  update_settings: (ctx, a) => system.updateSettings(ctx, a),
  choose_library_dir: (ctx) => system.chooseLibraryDir(ctx),
  set_library_dir: (ctx, a) => system.setLibraryDir(ctx, a),
  get_storage_info: (ctx) => system.storageInfo(ctx),
  clear_cache: (ctx) => system.clearCache(ctx),
  updater_check: (ctx) => system.updaterCheck(ctx),
  updater_install: (ctx) => system.updaterInstall(ctx),
  refresh_catalog: (ctx) => system.refreshCatalog(ctx),
  open_library_folder: (ctx) => {
    ctx.logAction(`ouverture du dossier ${ctx.state.settings.library_dir}`);
    return null;
  },
  open_logs_folder: (ctx) => {
    ctx.logAction('ouverture du dossier des journaux');
    return null;
  },
  open_link: (ctx, a) => system.openLink(ctx, a),
  get_news: (ctx) => news.newsView(ctx),
  refresh_news: (ctx) => news.newsView(ctx),
  mark_news_read: (ctx, a) => news.markNewsRead(ctx, a),
  track_news: (ctx, a) => news.trackNews(ctx, a),
  open_news_link: (ctx, a) => news.openNewsLink(ctx, a),
  get_community: (ctx) => community.communityView(ctx),
  refresh_community: async (ctx) => {
    await ctx.wait(2);
    return community.communityView(ctx);
  },
  rate_game: (ctx, a) => community.rateGame(ctx, a),
  get_reviews: (ctx, a) => community.getReviews(ctx, a),
  submit_review: (ctx, a) => community.submitReview(ctx, a),
  withdraw_review: (ctx, a) => community.withdrawReview(ctx, a),
  report_review: (ctx, a) => community.reportReview(ctx, a),
  get_feedback_tech: (ctx, a) => community.feedbackTech(ctx, a),
  send_feedback: (ctx) => community.sendFeedback(ctx),
  get_creator: (ctx, a) => community.getCreator(ctx, a),
  open_creator_link: (ctx, a) => community.openCreatorLink(ctx, a),
  get_presence: (ctx) => live.presenceValue(ctx),
  chat_me: (ctx) => live.chatMe(ctx),
  chat_set_pseudonym: (ctx, a) => live.chatSetPseudonym(ctx, a),
  chat_delete_profile: (ctx) => live.chatDeleteProfile(ctx),
  chat_feed: (ctx) => live.chatFeed(ctx),
  chat_post: (ctx, a) => live.chatPost(ctx, a),
  chat_report: (ctx, a) => live.chatReport(ctx, a),
};

export const MOCK_COMMANDS: readonly string[] = Object.keys(COMMANDS);

function copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

function initialState(opts: ResolvedOptions, clock: SimClock, rng: Rng, data: DemoDataModule): SimState {
  const now = clock.now();
  const withCatalog = opts.scenario !== 'first-run';
  const built = opts.scenario === 'first-run' ? null : data.buildCatalog(opts.scenario, now, rng);
  const library = system.DEFAULT_LIBRARY_DIR;
  const installs = ['default', 'large', 'no-featured'].includes(opts.scenario) ? data.demoInstalls(library, now) : [];
  return {
    startedAt: now,
    catalog: built?.catalog ?? null,
    trailers: built?.trailers ?? {},
    revoked: built?.revoked ?? {},
    net: { online: withCatalog, last_sync_at: built ? isoSeconds(now - 29 * 60_000) : null },
    settings: {
      language: opts.language,
      auto_update_games: false,
      minimize_on_launch: true,
      library_dir: library,
      usage_stats: true,
      default_library_dir: library,
    },
    updater: { state: 'idle', current_version: system.APP_VERSION, version: null, notes: null, progress: null, blocked_reason: null, error: null, managed_by: null },
    cacheBytes: Math.round(38.4 * MIB),
    speed: 1,
    failNext: null,
    refuseNext: null,
    blockNextLaunch: false,
    breakOnVerify: false,
    installed: new Map(installs.map((i) => [i.game_id, i])),
    tasks: new Map(),
    current: null,
    verifying: new Set(),
    broken: new Set(),
    running: new Map(),
    lastCreatedMs: 0,
    log: [],
    community: null as never,
    news: null as never,
    live: live.initialLive(),
  };
}

export function createMockIpc(options: CreateMockOptions = {}): MockIpc {
  const opts = resolveOptions(options);
  const clock = options.clock ?? systemClock;
  const rng = createRng(opts.seed);
  const handlers = new Map<string, Set<EventHandler>>();
  const subscribers = new Set<() => void>();
  let ctx: SimContext | null = null;
  let snapshot: MockSnapshot | null = null;
  let ticker: TimerId | null = null;

  const emit = (event: string, payload: unknown) => {
    for (const handler of [...(handlers.get(event) ?? [])]) handler(copy(payload));
  };
  const touch = () => {
    snapshot = null;
    for (const s of [...subscribers]) s();
  };
  const sleep = (ms: number) => new Promise<void>((resolve) => clock.setTimeout(resolve, ms));

  const tick = () => {
    ticker = null;
    if (!ctx) return;
    const working = games.tickTask(ctx);
    const downloading = system.tickUpdater(ctx);
    if (working || downloading) wakeTicker();
  };
  const wakeTicker = () => {
    if (ticker === null) ticker = clock.setTimeout(tick, games.TICK_MS);
  };

  const build = async (): Promise<SimContext> => {
    const data = await (options.loadData ? options.loadData() : import('./data'));
    const checkReview: ReviewCheck = options.checkReview ?? (() => ({}));
    const state = initialState(opts, clock, rng, data);
    const storage = options.storage !== undefined ? options.storage : opts.keep === 'session' ? sessionKept() : null;
    const made: SimContext = {
      opts,
      kept: keptIn(storage),
      clock,
      rng,
      data,
      state,
      checkReview,
      emit,
      touch,
      logAction: (line) => {
        state.log = [line, ...state.log].slice(0, LOG_SIZE);
        touch();
      },
      wait: (multiples) => sleep(opts.latency * multiples),
      later: (ms, run) => clock.setTimeout(run, ms),
      wakeTicker,
    };
    state.community = community.initialCommunity(made);
    state.news = news.initialNews(made);
    live.seedLounge(made);
    state.live.lastPresence = JSON.stringify(live.presenceValue(made));
    ctx = made;
    touch();
    return made;
  };
  const ready = build();
  const withCtx = (run: (c: SimContext) => void) => {
    if (ctx) run(ctx);
    else void ready.then(run);
  };

  const controls: MockControls = {
    getSnapshot() {
      if (snapshot) return snapshot;
      const s = ctx?.state;
      snapshot = {
        scenario: opts.scenario,
        online: s ? s.net.online : opts.scenario !== 'first-run',
        failNext: s?.failNext ?? null,
        refuseNext: s?.refuseNext ? { ...s.refuseNext } : null,
        speed: s?.speed ?? 1,
        blockNextLaunch: s?.blockNextLaunch ?? false,
        breakOnVerify: s?.breakOnVerify ?? false,
        running: s ? [...s.running.keys()] : [],
        updater: s?.updater.state ?? 'idle',
        log: s ? [...s.log] : [],
      };
      return snapshot;
    },
    subscribe(listener) {
      subscribers.add(listener);
      return () => subscribers.delete(listener);
    },
    setOnline: (online) => withCtx((c) => system.setOnline(c, online)),
    setFailNext: (code) =>
      withCtx((c) => {
        c.state.failNext = code;
        touch();
      }),
    setRefuseNext: (command, code) =>
      withCtx((c) => {
        c.state.refuseNext = { command, code };
        touch();
      }),
    setSpeed: (factor) =>
      withCtx((c) => {
        if (Number.isFinite(factor) && factor > 0) c.state.speed = factor;
        touch();
      }),
    setBlockNextLaunch: (on) =>
      withCtx((c) => {
        c.state.blockNextLaunch = on;
        touch();
      }),
    setBreakOnVerify: (on) =>
      withCtx((c) => {
        c.state.breakOnVerify = on;
        touch();
      }),
    exitGames: (exitCode = 0) => withCtx((c) => [...c.state.running.keys()].forEach((g) => games.exitGame(c, g, exitCode))),
    publishGameUpdate: async () => {
      const c = await ready;
      const published = games.publishGameUpdate(c);
      if (published) {
        c.logAction(`mise à jour publiée pour ${published}`);
        system.syncCatalog(c);
      }
      return published;
    },
    publishLauncherUpdate: () => withCtx((c) => system.publishLauncherUpdate(c)),
    failLauncherUpdate: () => withCtx((c) => system.failLauncherUpdate(c)),
    chatOthersWrite: () => withCtx((c) => live.chatOthersWrite(c)),
    tickPresence: () => withCtx((c) => live.tickPresence(c)),
    sanctionProfile: (status, locked = false) => withCtx((c) => live.sanctionProfile(c, status, locked)),
    ready: async () => {
      await ready;
    },
  };

  return {
    kind: 'mock',
    controls,
    async invoke(command: string, args: CommandArgs): Promise<unknown> {
      const c = await ready;
      await c.wait(1);
      const handler = COMMANDS[command];
      if (!handler) throw `Command ${command} not found`;
      const refusal = c.state.refuseNext;
      if (refusal?.command === command) {
        c.state.refuseNext = null;
        touch();
        throw new SimError(refusal.code, `mock refusal: ${refusal.code}`).toJSON();
      }
      try {
        return copy(await handler(c, copy(args ?? {})));
      } catch (failure) {
        if (failure instanceof SimError) throw failure.toJSON();
        throw { code: 'unknown', message: failure instanceof Error ? failure.message : String(failure) };
      }
    },
    async listen(event: string, handler: EventHandler): Promise<Unlisten> {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      const own = (payload: unknown) => handler(payload);
      set.add(own);
      return () => {
        handlers.get(event)?.delete(own);
      };
    },
  };
}
