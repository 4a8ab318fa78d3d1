// The launcher side of the simulated core: start-up snapshot, catalogue sync,
// settings and library folder, storage, diagnostics, links and self-update.

import type { SimContext } from './context';
import { GIB, argGameId, catalogGame, refuse } from './context';
import { allViews, emitGame, queuePendingUpdates, storageBytes } from './games-sim';
import { communityView } from './community-sim';
import { newsView } from './news-sim';
import { presenceValue, refreshPresence } from './live-sim';
import { isoSeconds } from './random';
import type { NetStatus, SettingsView } from './types';

export const APP_VERSION = '1.0.0';
export const DEFAULT_LIBRARY_DIR = '/home/joueur/.local/share/korvendil';
const OTHER_FOLDERS = ['/media/joueur/Jeux', '/home/joueur/Jeux'];
const LIBRARY_SUFFIX = '/KORVENDIL';
const BACKGROUND_SYNC_MS = 1200;
const RECONNECT_SYNC_MS = 600;
const LAUNCHER_DOWNLOAD_DELAY_MS = 1500;
const LAUNCHER_INSTALL_MS = 2600;

export function bootstrap(ctx: SimContext): unknown {
  const s = ctx.state;
  if (ctx.opts.backgroundSync && s.catalog && s.net.online) ctx.later(BACKGROUND_SYNC_MS, () => syncCatalog(ctx));
  return {
    edition: ctx.opts.edition,
    os: 'linux',
    app_version: APP_VERSION,
    system_locale: ctx.opts.systemLocale,
    settings: s.settings,
    catalog: s.catalog,
    net: s.net,
    games: allViews(ctx),
    updater: s.updater,
    news: newsView(ctx),
    community: communityView(ctx),
    presence: presenceValue(ctx),
  };
}

/** One catalogue pass, as the core's catalogue thread runs it. */
export function syncCatalog(ctx: SimContext): void {
  const s = ctx.state;
  if (!s.catalog || !s.net.online) return;
  const now = isoSeconds(ctx.clock.now());
  s.net = { online: true, last_sync_at: now };
  s.catalog.generated_at = now;
  ctx.emit('catalog-updated', { catalog: s.catalog, net: s.net, games: allViews(ctx) });
  if (s.settings.auto_update_games) queuePendingUpdates(ctx);
}

export async function refreshCatalog(ctx: SimContext): Promise<NetStatus> {
  await ctx.wait(6);
  const s = ctx.state;
  if (!s.net.online) return s.net;
  if (!s.catalog) {
    const built = ctx.data.buildCatalog('default', ctx.clock.now(), ctx.rng);
    s.catalog = built.catalog;
    s.trailers = built.trailers;
    s.revoked = built.revoked;
    ctx.emit('news-updated', newsView(ctx));
  }
  syncCatalog(ctx);
  return s.net;
}

export function setOnline(ctx: SimContext, online: boolean): void {
  const s = ctx.state;
  if (s.net.online === online) return;
  s.net = { ...s.net, online };
  ctx.emit('net-status', s.net);
  refreshPresence(ctx);
  if (online && s.catalog) ctx.later(RECONNECT_SYNC_MS, () => syncCatalog(ctx));
  ctx.touch();
}

export async function getDiagnostics(ctx: SimContext, args: Record<string, unknown>): Promise<unknown> {
  if (args['refresh'] === true) await refreshCatalog(ctx);
  const s = ctx.state;
  const views = allViews(ctx);
  return {
    app_version: APP_VERSION,
    edition: ctx.opts.edition,
    server: 'https://api.korvendil.example',
    online: s.net.online,
    last_sync_at: s.net.last_sync_at,
    last_attempt_at: isoSeconds(ctx.clock.now()),
    last_error: s.net.online ? null : { code: 'network', message: 'connexion au service impossible : hôte injoignable' },
    catalog_source: s.catalog ? 'server' : null,
    catalog_generated_at: s.catalog?.generated_at ?? null,
    catalog_games: s.catalog?.games.length ?? 0,
    displayed_games: views.length,
    installed_games: s.installed.size,
    unavailable_games: views.filter((v) => v.state === 'unavailable').length,
    bundled_games: null,
    bundle_rejected: [],
    sync_period_minutes: 30,
    distribution: 'korvendil.example',
    package: 'appimage',
    os: { family: 'linux-debian', build: 1200, arch: 'x86_64' },
  };
}

// ---- Settings and library folder ----------------------------------------------

export function updateSettings(ctx: SimContext, args: Record<string, unknown>): SettingsView {
  const s = ctx.state;
  const patch = args['patch'];
  if (typeof patch !== 'object' || patch === null || Array.isArray(patch)) return s.settings;
  const p = patch as Record<string, unknown>;
  const next = { ...s.settings };
  if ('language' in p) {
    const lang = p['language'];
    if (lang !== 'fr' && lang !== 'en' && lang !== 'system') refuse('unknown', 'langue invalide');
    next.language = lang;
  }
  for (const key of ['auto_update_games', 'minimize_on_launch', 'usage_stats'] as const) {
    if (!(key in p)) continue;
    const value = p[key];
    if (typeof value !== 'boolean') refuse('unknown', 'valeur invalide');
    next[key] = value;
  }
  const autoOn = next.auto_update_games && !s.settings.auto_update_games;
  s.settings = next;
  refreshPresence(ctx);
  if (autoOn) queuePendingUpdates(ctx);
  return s.settings;
}

export async function chooseLibraryDir(ctx: SimContext): Promise<unknown> {
  await ctx.wait(3);
  const current = ctx.state.settings.library_dir;
  const path = OTHER_FOLDERS.find((f) => `${f}${LIBRARY_SUFFIX}` !== current) ?? OTHER_FOLDERS[0];
  return { path, free_bytes: 412 * GIB };
}

export async function setLibraryDir(ctx: SimContext, args: Record<string, unknown>): Promise<SettingsView> {
  const s = ctx.state;
  const path = typeof args['path'] === 'string' ? args['path'].replace(/\/+$/, '') : '';
  const moveGames = args['move_games'] === true;
  if (!path.startsWith('/')) refuse('invalid_path', "choisissez un dossier d'un disque de cet ordinateur");
  if ([...s.tasks.values()].some((t) => ['queued', 'downloading', 'paused', 'verifying', 'installing'].includes(t.phase)))
    refuse('busy', 'attendez la fin des téléchargements');
  if (s.running.size > 0) refuse('game_running', 'fermez les jeux en cours avant de déplacer la bibliothèque');
  const root = `${path}${LIBRARY_SUFFIX}`;
  const ids = [...s.installed.keys()].sort();
  if (moveGames) {
    for (const [i, id] of ids.entries()) {
      await ctx.wait(8);
      const record = s.installed.get(id);
      if (record) record.install_dir = `${root}/Games/${id}`;
      ctx.emit('library-move', { game_id: id, done: i + 1, total: ids.length, finished: false, error: null });
    }
  }
  s.settings = { ...s.settings, library_dir: root };
  ctx.emit('library-move', { game_id: null, done: ids.length, total: ids.length, finished: true, error: null });
  for (const id of ids) emitGame(ctx, id);
  ctx.logAction(`bibliothèque : ${root}`);
  return s.settings;
}

export function storageInfo(ctx: SimContext): unknown {
  const s = ctx.state;
  const { games, downloads } = storageBytes(ctx);
  const total = s.settings.library_dir === s.settings.default_library_dir ? 212 * GIB : 412 * GIB;
  return {
    library_dir: s.settings.library_dir,
    free_bytes: Math.max(0, total - games - downloads),
    games_bytes: games,
    downloads_bytes: downloads,
    cache_bytes: s.cacheBytes,
  };
}

export async function clearCache(ctx: SimContext): Promise<unknown> {
  await ctx.wait(4);
  ctx.state.cacheBytes = 0;
  ctx.logAction('cache vidé');
  return storageInfo(ctx);
}

// ---- Links -------------------------------------------------------------------------

const SITE_PATHS: Record<string, string> = { website: '/', privacy: '/confidentialite/', legal: '/mentions-legales/', download: '/linux/' };

export function openLink(ctx: SimContext, args: Record<string, unknown>): null {
  const target = args['target'];
  if (typeof target === 'string' && target in SITE_PATHS) {
    ctx.logAction(`ouverture de https://korvendil.example${SITE_PATHS[target]}`);
    return null;
  }
  if (target !== 'trailer') refuse('unknown', 'lien inconnu');
  const id = args['game_id'];
  if (id === undefined || id === null) refuse('unknown', 'jeu manquant');
  const url = typeof id === 'string' ? ctx.state.trailers[id] : undefined;
  if (!url || !catalogGame(ctx, String(id))) refuse('unknown', 'aucune bande-annonce');
  ctx.logAction(`bande-annonce ${url}`);
  return null;
}

export function trackView(ctx: SimContext, args: Record<string, unknown>): null {
  ctx.logAction(`vue de ${argGameId(args)}`);
  return null;
}

// ---- Launcher self-update ------------------------------------------------------

function emitUpdater(ctx: SimContext): unknown {
  ctx.emit('updater-status', ctx.state.updater);
  ctx.touch();
  return ctx.state.updater;
}

export async function updaterCheck(ctx: SimContext): Promise<unknown> {
  const s = ctx.state;
  if (['downloading', 'ready', 'installing'].includes(s.updater.state)) return s.updater;
  s.updater = { ...s.updater, state: 'checking', error: null, blocked_reason: null };
  emitUpdater(ctx);
  await ctx.wait(14);
  if (s.updater.state !== 'checking') return s.updater;
  s.updater = { ...s.updater, state: 'idle' };
  return emitUpdater(ctx);
}

export function updaterInstall(ctx: SimContext): unknown {
  const s = ctx.state;
  if (s.updater.state !== 'ready' && s.updater.state !== 'available') return s.updater;
  const tasksActive = [...s.tasks.values()].some((t) => ['queued', 'downloading', 'verifying', 'installing'].includes(t.phase));
  const blocked = tasksActive ? 'tasks_active' : s.running.size > 0 ? 'game_running' : null;
  if (blocked) {
    s.updater = { ...s.updater, blocked_reason: blocked };
    return emitUpdater(ctx);
  }
  s.updater = { ...s.updater, state: 'installing', blocked_reason: null };
  ctx.later(LAUNCHER_INSTALL_MS, () => {
    const version = s.updater.version ?? s.updater.current_version;
    s.updater = { ...s.updater, state: 'idle', current_version: version, version: null, notes: null, progress: null };
    emitUpdater(ctx);
  });
  return emitUpdater(ctx);
}

export function publishLauncherUpdate(ctx: SimContext): void {
  const s = ctx.state;
  if (s.updater.state !== 'idle' && s.updater.state !== 'error') return;
  s.updater = {
    ...s.updater,
    state: 'available',
    version: '1.1.0',
    notes: 'Nouvelle page des actualités.\nTéléchargements plus rapides.',
    progress: 0,
    error: null,
    blocked_reason: null,
  };
  emitUpdater(ctx);
  ctx.later(LAUNCHER_DOWNLOAD_DELAY_MS, () => {
    if (s.updater.state !== 'available') return;
    s.updater = { ...s.updater, state: 'downloading', progress: 0 };
    emitUpdater(ctx);
    ctx.wakeTicker();
  });
}

export function failLauncherUpdate(ctx: SimContext): void {
  const s = ctx.state;
  s.updater = { ...s.updater, state: 'error', progress: null, error: 'Le téléchargement de la mise à jour a échoué. Nouvelle tentative plus tard.' };
  emitUpdater(ctx);
}

/** One tick of the launcher download; returns whether it still runs. */
export function tickUpdater(ctx: SimContext): boolean {
  const s = ctx.state;
  if (s.updater.state !== 'downloading') return false;
  const progress = Math.min(1, (s.updater.progress ?? 0) + 0.045 * s.speed);
  s.updater = progress >= 1 ? { ...s.updater, state: 'ready', progress: 1 } : { ...s.updater, progress: Math.round(progress * 1e4) / 1e4 };
  emitUpdater(ctx);
  return s.updater.state === 'downloading';
}
