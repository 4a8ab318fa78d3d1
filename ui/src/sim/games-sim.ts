// Games in the simulated core: their views, the task queue with its moving
// downloads and armed failures, launching and exiting, verification.

import type { FailureStage, SimContext, SimTask } from './context';
import { MIB, argGameId, catalogGame, refuse } from './context';
import { isoMillis, isoSeconds, releaseId } from './random';
import type { GameState, GameView, TaskJson, TaskKind } from './types';
import { markPlayed } from './community-sim';
import { refreshPresence } from './live-sim';

export const TICK_MS = 250;
const VERIFY_MS = 1400;
const INSTALL_MS = 2200;
const PLAY_MS = 20_000;

const ACTIVE = new Set(['queued', 'downloading', 'paused', 'verifying', 'installing']);

/** Where an armed failure strikes. */
export function failureStage(code: string): FailureStage {
  if (['network', 'server', 'disk_space', 'unknown'].includes(code)) return 'download';
  if (['hash_mismatch', 'incompatible_platform'].includes(code)) return 'verify';
  if (['io', 'archive_unsafe', 'archive_corrupt', 'exe_missing', 'exec_not_allowed'].includes(code)) return 'install';
  return 'start';
}

const FAILURE_MESSAGES: Record<string, string> = {
  network: 'connexion au service interrompue pendant le téléchargement',
  disk_space: 'espace disque insuffisant',
  hash_mismatch: 'empreinte SHA-256 différente de celle du manifeste',
  io: 'écriture du jeu : permission refusée',
  archive_corrupt: 'archive illisible : fin de fichier inattendue',
  exe_missing: 'exécutable introuvable',
};

export function failureMessage(code: string): string {
  return FAILURE_MESSAGES[code] ?? `mock failure: ${code}`;
}

type ActivePhase = 'queued' | 'downloading' | 'paused' | 'verifying' | 'installing';

export function isActive(task: SimTask | undefined): task is SimTask & { phase: ActivePhase } {
  return task !== undefined && ACTIVE.has(task.phase);
}

function isRevoked(ctx: SimContext, id: string, revision: number): boolean {
  return (ctx.state.revoked[id] ?? []).includes(revision);
}

export function taskJson(t: SimTask): TaskJson {
  return {
    game_id: t.game_id,
    release_id: t.release_id,
    version: t.version,
    kind: t.kind,
    phase: t.phase,
    bytes_done: t.bytes_done,
    bytes_total: t.bytes_total,
    speed_bps: t.speed_bps,
    eta_seconds: t.eta_seconds,
    error: t.error ? { code: t.error.code, message: t.error.message } : null,
    created_at: t.created_at,
    updated_at: t.updated_at,
  };
}

export function gameState(ctx: SimContext, id: string): GameState {
  const s = ctx.state;
  const task = s.tasks.get(id);
  if (isActive(task)) return task.phase as GameState;
  if (s.verifying.has(id)) return 'verifying';
  if (s.running.has(id)) return 'running';
  if (task?.phase === 'failed') return 'failed';
  const installed = s.installed.get(id);
  const release = catalogGame(ctx, id)?.release ?? null;
  if (installed) {
    if (isRevoked(ctx, id, installed.revision)) return 'revoked';
    if (s.broken.has(id)) return 'broken';
    if (release && release.revision > installed.revision && !isRevoked(ctx, id, release.revision)) return 'update_available';
    return 'installed';
  }
  return release && !isRevoked(ctx, id, release.revision) ? 'not_installed' : 'unavailable';
}

export function gameView(ctx: SimContext, id: string): GameView {
  const task = ctx.state.tasks.get(id);
  return {
    game_id: id,
    state: gameState(ctx, id),
    installed: ctx.state.installed.get(id) ?? null,
    task: task ? taskJson(task) : null,
  };
}

/** The catalogue's games in order, then installed games outside it. */
export function displayedIds(ctx: SimContext): string[] {
  const ids = (ctx.state.catalog?.games ?? []).map((g) => g.id);
  const seen = new Set(ids);
  for (const id of [...ctx.state.installed.keys()].sort()) if (!seen.has(id)) ids.push(id);
  return ids;
}

export function allViews(ctx: SimContext): GameView[] {
  return displayedIds(ctx).map((id) => gameView(ctx, id));
}

export function emitGame(ctx: SimContext, id: string): GameView {
  const view = gameView(ctx, id);
  ctx.emit('game-changed', view);
  return view;
}

function knownGame(ctx: SimContext, id: string): boolean {
  return catalogGame(ctx, id) !== null || ctx.state.installed.has(id);
}

// ---- Queue -----------------------------------------------------------------

function queueTask(ctx: SimContext, id: string, kind: TaskKind): SimTask {
  const s = ctx.state;
  const release = catalogGame(ctx, id)?.release;
  if (!release) return refuse('unknown', 'aucune version disponible pour ce jeu');
  const previous = s.tasks.get(id);
  const resumed = previous?.phase === 'failed' && previous.error?.code === 'network' && previous.release_id === release.id ? previous.bytes_done : 0;
  const createdMs = Math.max(ctx.clock.now(), s.lastCreatedMs + 1);
  s.lastCreatedMs = createdMs;
  const task: SimTask = {
    game_id: id,
    release_id: release.id,
    version: release.version,
    kind,
    phase: 'queued',
    bytes_done: resumed,
    bytes_total: release.size,
    speed_bps: 0,
    eta_seconds: null,
    error: null,
    created_at: isoMillis(createdMs),
    updated_at: isoMillis(createdMs),
    createdMs,
    failure: null,
    stepEndsAt: null,
  };
  s.tasks.set(id, task);
  return task;
}

function touchTask(ctx: SimContext, t: SimTask): void {
  t.updated_at = isoMillis(ctx.clock.now());
}

function stopTask(ctx: SimContext, t: SimTask, phase: 'failed' | 'cancelled' | 'completed' | 'paused'): void {
  t.phase = phase;
  t.speed_bps = 0;
  t.eta_seconds = null;
  t.stepEndsAt = null;
  touchTask(ctx, t);
  if (ctx.state.current === t.game_id) ctx.state.current = null;
}

function failTask(ctx: SimContext, t: SimTask, code: string): void {
  t.error = { code, message: failureMessage(code) };
  t.failure = null;
  stopTask(ctx, t, 'failed');
  emitGame(ctx, t.game_id);
  startNext(ctx);
}

/** The earliest queued task becomes the current one. */
export function startNext(ctx: SimContext): void {
  const s = ctx.state;
  if (s.current !== null) return;
  const queued = [...s.tasks.values()]
    .filter((t) => t.phase === 'queued')
    .sort((a, b) => a.createdMs - b.createdMs || (a.game_id < b.game_id ? -1 : 1));
  const next = queued[0];
  if (!next) return;
  s.current = next.game_id;
  next.phase = 'downloading';
  touchTask(ctx, next);
  if (s.failNext) {
    const code = s.failNext;
    s.failNext = null;
    next.failure = { code, stage: failureStage(code), at: code === 'disk_space' ? 0.04 : ctx.rng.between(0.3, 0.6) };
    ctx.touch();
    if (next.failure.stage === 'start') {
      failTask(ctx, next, code);
      return;
    }
  }
  emitGame(ctx, next.game_id);
  ctx.wakeTicker();
}

/** Queues the work `install_game` stands for; answers the view. */
export function requestInstall(ctx: SimContext, id: string): GameView {
  const s = ctx.state;
  if (!knownGame(ctx, id)) refuse('unknown', 'jeu inconnu');
  if (s.running.has(id)) refuse('game_running', "le jeu est en cours d'exécution");
  const existing = s.tasks.get(id);
  if (isActive(existing)) return gameView(ctx, id);
  const release = catalogGame(ctx, id)?.release ?? null;
  if (!release) {
    if ((s.revoked[id] ?? []).length > 0) refuse('revoked', 'cette version a été retirée pour raison de sécurité');
    refuse('unknown', 'aucune version disponible pour ce jeu');
  }
  if (isRevoked(ctx, id, release.revision)) refuse('revoked', 'cette version a été retirée pour raison de sécurité');
  const installed = s.installed.get(id);
  let kind: TaskKind = installed ? (release.revision > installed.revision ? 'update' : 'repair') : 'install';
  if (existing?.phase === 'failed') kind = existing.kind;
  queueTask(ctx, id, kind);
  const view = emitGame(ctx, id);
  startNext(ctx);
  return s.current === id ? gameView(ctx, id) : view;
}

/** An update task for every game whose catalogue release is newer. */
export function queuePendingUpdates(ctx: SimContext): void {
  for (const id of displayedIds(ctx)) {
    if (gameState(ctx, id) !== 'update_available') continue;
    queueTask(ctx, id, 'update');
    emitGame(ctx, id);
  }
  startNext(ctx);
}

export function pauseTask(ctx: SimContext, args: Record<string, unknown>): GameView {
  const id = argGameId(args);
  const t = ctx.state.tasks.get(id);
  if (!isActive(t)) return gameView(ctx, id);
  if (t.phase !== 'queued' && t.phase !== 'downloading') refuse('busy', 'la tâche ne peut pas être mise en pause maintenant');
  stopTask(ctx, t, 'paused');
  const view = emitGame(ctx, id);
  startNext(ctx);
  return view;
}

export function resumeTask(ctx: SimContext, args: Record<string, unknown>): GameView {
  const id = argGameId(args);
  const t = ctx.state.tasks.get(id);
  if (!isActive(t)) return requestInstall(ctx, id);
  if (t.phase !== 'paused') return gameView(ctx, id);
  t.phase = 'queued';
  touchTask(ctx, t);
  emitGame(ctx, id);
  startNext(ctx);
  return gameView(ctx, id);
}

export function cancelTask(ctx: SimContext, args: Record<string, unknown>): GameView {
  const id = argGameId(args);
  const s = ctx.state;
  const t = s.tasks.get(id);
  if (!t) return gameView(ctx, id);
  if (t.phase === 'failed') {
    s.tasks.delete(id);
    return emitGame(ctx, id);
  }
  if (!isActive(t)) return gameView(ctx, id);
  if (t.phase === 'installing') refuse('busy', 'installation en cours');
  t.failure = null;
  stopTask(ctx, t, 'cancelled');
  const view = emitGame(ctx, id);
  startNext(ctx);
  return view;
}

// ---- Tick --------------------------------------------------------------------

function downloadSpeed(ctx: SimContext, t: SimTask): number {
  const now = ctx.clock.now();
  const base = Math.min(64 * MIB, Math.max(4 * MIB, t.bytes_total / 16)) * ctx.state.speed;
  const ramp = Math.min(1, 0.35 + (now - t.createdMs) / 1000 / 2.5);
  const wobble = 0.82 + 0.3 * Math.sin(now / 900) * Math.sin(now / 2300) + ctx.rng.between(-0.08, 0.08);
  return Math.max(262_144, base * ramp * wobble);
}

function complete(ctx: SimContext, t: SimTask): void {
  const s = ctx.state;
  const release = catalogGame(ctx, t.game_id)?.release;
  if (!release) {
    failTask(ctx, t, 'unknown');
    return;
  }
  const previous = s.installed.get(t.game_id);
  s.installed.set(t.game_id, {
    game_id: t.game_id,
    release_id: release.id,
    version: release.version,
    revision: release.revision,
    install_dir: `${s.settings.library_dir}/Games/${t.game_id}`,
    size_bytes: release.unpacked_size,
    installed_at: isoSeconds(ctx.clock.now()),
    last_played_at: previous?.last_played_at ?? null,
  });
  s.broken.delete(t.game_id);
  t.bytes_done = t.bytes_total;
  stopTask(ctx, t, 'completed');
  emitGame(ctx, t.game_id);
  startNext(ctx);
}

/** One step of the current task; returns whether it still works. */
export function tickTask(ctx: SimContext): boolean {
  const s = ctx.state;
  const t = s.current === null ? undefined : s.tasks.get(s.current);
  if (!t) return false;
  const now = ctx.clock.now();
  if (t.phase === 'downloading') {
    if (!s.net.online) {
      failTask(ctx, t, 'network');
      return s.current !== null;
    }
    const fraction = t.bytes_total > 0 ? t.bytes_done / t.bytes_total : 1;
    if (t.failure?.stage === 'download' && fraction >= t.failure.at) {
      failTask(ctx, t, t.failure.code);
      return s.current !== null;
    }
    const speed = downloadSpeed(ctx, t);
    t.bytes_done = Math.min(t.bytes_total, Math.round(t.bytes_done + speed * (TICK_MS / 1000)));
    t.speed_bps = Math.round(speed);
    t.eta_seconds = Math.ceil((t.bytes_total - t.bytes_done) / speed);
    if (t.bytes_done >= t.bytes_total && !(t.failure?.stage === 'download')) {
      t.phase = 'verifying';
      t.speed_bps = 0;
      t.eta_seconds = null;
      t.stepEndsAt = now + VERIFY_MS / s.speed;
    }
  } else if (t.phase === 'verifying' && t.stepEndsAt !== null && now >= t.stepEndsAt) {
    if (t.failure?.stage === 'verify') {
      failTask(ctx, t, t.failure.code);
      return s.current !== null;
    }
    t.phase = 'installing';
    t.stepEndsAt = now + INSTALL_MS / s.speed;
  } else if (t.phase === 'installing' && t.stepEndsAt !== null && now >= t.stepEndsAt) {
    if (t.failure?.stage === 'install') failTask(ctx, t, t.failure.code);
    else complete(ctx, t);
    return s.current !== null;
  }
  touchTask(ctx, t);
  emitGame(ctx, t.game_id);
  return true;
}

// ---- Play, verify, uninstall --------------------------------------------------

function requireInstalled(ctx: SimContext, id: string): void {
  const s = ctx.state;
  if (!s.installed.has(id)) refuse('not_installed', 'jeu non installé');
}

function requireIdle(ctx: SimContext, id: string): void {
  const s = ctx.state;
  if (s.running.has(id)) refuse('game_running', "le jeu est en cours d'exécution");
  if (isActive(s.tasks.get(id)) || s.verifying.has(id)) refuse('busy', 'une opération est en cours pour ce jeu');
}

export function exitGame(ctx: SimContext, id: string, exitCode: number): void {
  const s = ctx.state;
  const timer = s.running.get(id);
  if (timer === undefined) return;
  ctx.clock.clearTimeout(timer);
  s.running.delete(id);
  const installed = s.installed.get(id);
  if (installed) installed.last_played_at = isoSeconds(ctx.clock.now());
  ctx.emit('game-exited', { game_id: id, exit_code: exitCode });
  emitGame(ctx, id);
  refreshPresence(ctx);
  if (s.settings.auto_update_games) queuePendingUpdates(ctx);
  ctx.touch();
}

export async function launchGame(ctx: SimContext, args: Record<string, unknown>): Promise<GameView> {
  const id = argGameId(args);
  await ctx.wait(4);
  const s = ctx.state;
  if (!s.installed.has(id)) refuse('not_installed', 'jeu non installé');
  if (s.running.has(id)) refuse('game_running', "le jeu est déjà en cours d'exécution");
  if (isActive(s.tasks.get(id)) || s.verifying.has(id)) refuse('busy', 'installation en cours');
  const installed = s.installed.get(id);
  if (installed && isRevoked(ctx, id, installed.revision)) refuse('revoked', 'cette version a été retirée pour raison de sécurité');
  if (s.broken.has(id)) refuse('exe_missing', 'exécutable introuvable');
  if (s.blockNextLaunch) {
    s.blockNextLaunch = false;
    ctx.touch();
    refuse('blocked_by_windows', 'le système a bloqué le lancement du jeu');
  }
  s.running.set(id, ctx.later(PLAY_MS, () => exitGame(ctx, id, 0)));
  if (installed) installed.last_played_at = isoSeconds(ctx.clock.now());
  ctx.logAction(`lancement de ${id}`);
  const view = emitGame(ctx, id);
  markPlayed(ctx, id);
  refreshPresence(ctx);
  ctx.touch();
  return view;
}

export async function uninstallGame(ctx: SimContext, args: Record<string, unknown>): Promise<GameView> {
  const id = argGameId(args);
  await ctx.wait(5);
  requireInstalled(ctx, id);
  requireIdle(ctx, id);
  const s = ctx.state;
  s.installed.delete(id);
  s.broken.delete(id);
  s.tasks.delete(id);
  return emitGame(ctx, id);
}

export async function verifyGame(ctx: SimContext, args: Record<string, unknown>): Promise<GameView> {
  const id = argGameId(args);
  requireInstalled(ctx, id);
  requireIdle(ctx, id);
  const s = ctx.state;
  s.verifying.add(id);
  emitGame(ctx, id);
  await ctx.wait(20);
  s.verifying.delete(id);
  if (s.breakOnVerify) {
    s.breakOnVerify = false;
    s.broken.add(id);
    ctx.touch();
  } else {
    s.broken.delete(id);
  }
  return emitGame(ctx, id);
}

export function openGameFolder(ctx: SimContext, args: Record<string, unknown>): null {
  const id = args['game_id'];
  const installed = typeof id === 'string' ? ctx.state.installed.get(id) : undefined;
  if (!installed) refuse('not_installed', 'jeu non installé');
  ctx.logAction(`ouverture du dossier ${installed.install_dir}`);
  return null;
}

/** A newer release for an installed catalogue game, a revoked one first. */
export function publishGameUpdate(ctx: SimContext): string | null {
  const s = ctx.state;
  const candidates = [...s.installed.values()].filter((i) => catalogGame(ctx, i.game_id) && gameState(ctx, i.game_id) !== 'update_available');
  const pick = candidates.find((i) => isRevoked(ctx, i.game_id, i.revision)) ?? candidates[0];
  const game = pick ? catalogGame(ctx, pick.game_id) : null;
  if (!pick || !game) return null;
  const revision = Math.max(pick.revision, game.release?.revision ?? 0) + 1;
  const [major = '1', minor = '0'] = pick.version.split(/[.+-]/);
  const version = `${major}.${Number(minor) + 1}.0`;
  game.release = {
    id: releaseId(game.id, revision),
    version,
    revision,
    size: game.release?.size ?? Math.round(pick.size_bytes / 2.4),
    unpacked_size: game.release?.unpacked_size ?? pick.size_bytes,
    published_at: isoSeconds(ctx.clock.now()),
    notes: { fr: 'Corrections et petites améliorations.', en: 'Fixes and small improvements.' },
  };
  game.platforms = ['linux-x64'];
  game.updated_at = isoSeconds(ctx.clock.now());
  return game.id;
}

export function storageBytes(ctx: SimContext): { games: number; downloads: number } {
  let games = 0;
  for (const i of ctx.state.installed.values()) games += i.size_bytes;
  let downloads = 0;
  for (const t of ctx.state.tasks.values()) if (t.phase !== 'completed' && t.phase !== 'cancelled') downloads += t.bytes_done;
  return { games, downloads };
}
