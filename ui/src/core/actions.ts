// The page's actions: each calls one command, applies its reply and reports failures.
import { appStore, currentI18n, gameTitle } from './appState';
import { callCore } from './bridge';
import { normalizeError, type CommandArgs, type CommandName } from './ipc';
import { armCatalogWait } from './catalogWait';
import { applyGameView, finishLibraryMove, type ApplyOptions } from './events';
import type { FollowUps } from './followUps';
import { settingsPatch } from './reducers';
import { reportError, showToast } from './toasts';
import type { GameView, NetStatus, NewsView, ServiceReply, SettingsView, StorageReport, UpdaterStatus } from './types';
import { beginVerification, endVerification } from './verification';

export { dismissToast } from './toasts';

export function pendingKey(command: CommandName, id?: string | null): string {
  return `${command}:${id ?? ''}`;
}

export function setPending(key: string, on: boolean): void {
  appStore.setState((s) => {
    if (on === !!s.pending[key]) return null;
    const pending = { ...s.pending };
    if (on) pending[key] = true;
    else delete pending[key];
    return { pending };
  });
}

const isPending = (key: string): boolean => !!appStore.getState().pending[key];

/** Runs a guarded command without a game: a second call while one runs does nothing. */
async function guarded<T>(key: string, run: () => Promise<T>): Promise<T | undefined> {
  if (isPending(key)) return undefined;
  setPending(key, true);
  try {
    return await run();
  } finally {
    setPending(key, false);
  }
}

async function runGameCommand(command: CommandName, gameId: string, apply: ApplyOptions = {}): Promise<GameView | null> {
  const key = pendingKey(command, gameId);
  if (isPending(key)) return null;
  setPending(key, true);
  try {
    const view = await callCore<GameView>(command, { game_id: gameId });
    applyGameView(view, apply);
    return view;
  } catch (failure) {
    reportError(normalizeError(failure), gameId);
    return null;
  } finally {
    setPending(key, false);
  }
}

export const installGame = (gameId: string) => runGameCommand('install_game', gameId);
export const pauseTask = (gameId: string) => runGameCommand('pause_task', gameId);
export const resumeTask = (gameId: string) => runGameCommand('resume_task', gameId);
export const cancelTask = (gameId: string) => runGameCommand('cancel_task', gameId);
export const launchGame = (gameId: string) => runGameCommand('launch_game', gameId);

/** The actions that the toasts' buttons and the library-move events start (see followUps.ts). */
export const pageFollowUps: FollowUps = {
  installGame: (gameId) => void installGame(gameId),
  launchGame: (gameId) => void launchGame(gameId),
  loadSettings: () => void loadSettings(),
  loadStorageInfo: () => void loadStorageInfo(),
};

export async function uninstallGame(gameId: string): Promise<boolean> {
  const key = pendingKey('uninstall_game', gameId);
  if (isPending(key)) return false;
  const title = gameTitle(gameId);
  setPending(key, true);
  try {
    const view = await callCore<GameView>('uninstall_game', { game_id: gameId });
    applyGameView(view);
    if (view.installed) return false;
    showToast('success', currentI18n().t.game.uninstalled(title));
    return true;
  } catch (failure) {
    reportError(normalizeError(failure), gameId);
    return false;
  } finally {
    setPending(key, false);
  }
}

export async function verifyGame(gameId: string): Promise<GameView | null> {
  if (isPending(pendingKey('verify_game', gameId))) return null;
  beginVerification(gameId);
  const view = await runGameCommand('verify_game', gameId, { verifyReply: true });
  if (!view) endVerification(gameId);
  return view;
}

export function trackView(gameId: string): void {
  callCore('track_view', { game_id: gameId }).catch(() => undefined);
}

/** Calls a command whose reply is not used; failures are reported. */
async function reported(command: CommandName, args: CommandArgs, gameId?: string): Promise<null> {
  try {
    await callCore(command, args);
  } catch (failure) {
    reportError(normalizeError(failure), gameId);
  }
  return null;
}

export const openGameFolder = (gameId: string) => reported('open_game_folder', { game_id: gameId }, gameId);
export const openLibraryFolder = () => reported('open_library_folder', {});
export const openLogsFolder = () => reported('open_logs_folder', {});
export const openLink = (target: string, gameId?: string) =>
  reported('open_link', gameId ? { target, game_id: gameId } : { target }, gameId);
export const openNewsLink = (newsId: string) => reported('open_news_link', { news_id: newsId });
export const openCreatorLink = (slug: string, index: number) => reported('open_creator_link', { slug, index });

export async function loadDiagnostics(refresh = false): Promise<Record<string, unknown> | null> {
  try {
    return await callCore<Record<string, unknown>>('get_diagnostics', refresh ? { refresh: true } : {});
  } catch (failure) {
    reportError(normalizeError(failure));
    return null;
  }
}

export async function refreshCatalog(): Promise<NetStatus | null> {
  if (appStore.getState().syncing) return null;
  appStore.setState({ syncing: true, catalogTimedOut: false });
  try {
    const net = await callCore<NetStatus>('refresh_catalog', {});
    appStore.setState({ net });
    armCatalogWait();
    return net;
  } catch (failure) {
    reportError(normalizeError(failure));
    return null;
  } finally {
    appStore.setState({ syncing: false });
  }
}

export async function loadSettings(): Promise<SettingsView | null> {
  try {
    const settings = await callCore<SettingsView>('get_settings', {});
    appStore.setState((s) => settingsPatch(s, settings));
    return settings;
  } catch (failure) {
    reportError(normalizeError(failure));
    return null;
  }
}

/**
 * Saves part of the settings, showing it at once. When the save fails the
 * settings are read back from the launcher; the copy from before the call is
 * only the fallback when that read fails too.
 */
export async function updateSettings(patch: Partial<SettingsView>): Promise<SettingsView | null> {
  const before = appStore.getState().settings;
  if (before) appStore.setState((s) => settingsPatch(s, { ...before, ...patch }));
  try {
    const settings = await callCore<SettingsView>('update_settings', { patch });
    if (appStore.getState().settings) appStore.setState((s) => settingsPatch(s, settings));
    return settings;
  } catch (failure) {
    reportError(normalizeError(failure));
    const reloaded = await loadSettings();
    if (!reloaded && before) appStore.setState((s) => settingsPatch(s, before));
    return null;
  }
}

export async function chooseLibraryDir(): Promise<{ path: string; free_bytes: number } | null> {
  try {
    return await callCore<{ path: string; free_bytes: number } | null>('choose_library_dir', {});
  } catch (failure) {
    reportError(normalizeError(failure));
    return null;
  }
}

export async function setLibraryDir(path: string, moveGames: boolean): Promise<boolean> {
  appStore.setState({ libraryMove: { path, moveGames, done: 0, total: 0, started: false } });
  try {
    const settings = await callCore<SettingsView>('set_library_dir', { path, move_games: moveGames });
    appStore.setState((s) => settingsPatch(s, settings));
    const move = appStore.getState().libraryMove;
    if (!(move && move.started && move.done < move.total)) finishLibraryMove();
    return true;
  } catch (failure) {
    appStore.setState({ libraryMove: null });
    reportError(normalizeError(failure));
    return false;
  }
}

export async function loadStorageInfo(): Promise<StorageReport | null> {
  try {
    const storage = await callCore<StorageReport>('get_storage_info', {});
    appStore.setState({ storage });
    return storage;
  } catch (failure) {
    reportError(normalizeError(failure));
    return null;
  }
}

export async function clearCache(): Promise<void> {
  await guarded(pendingKey('clear_cache'), async () => {
    const formerCache = appStore.getState().storage?.cache_bytes ?? 0;
    try {
      const storage = await callCore<StorageReport>('clear_cache', {});
      appStore.setState({ storage });
      const freed = Math.max(0, formerCache - (storage.cache_bytes ?? 0));
      const { t, fmt } = currentI18n();
      showToast('success', freed > 0 ? t.settings.storage.cacheCleared(fmt.bytes(freed)) : t.settings.storage.cacheEmpty);
    } catch (failure) {
      reportError(normalizeError(failure));
    }
  });
}

async function updaterCommand(command: 'updater_check' | 'updater_install'): Promise<void> {
  await guarded(pendingKey(command), async () => {
    try {
      const updater = await callCore<UpdaterStatus>(command, {});
      appStore.setState({ updater });
    } catch (failure) {
      reportError(normalizeError(failure));
    }
  });
}

export const checkForUpdate = () => updaterCommand('updater_check');
export const installUpdate = () => updaterCommand('updater_install');

export async function refreshNews(): Promise<void> {
  try {
    const news = await callCore<NewsView>('refresh_news', {});
    appStore.setState({ news });
  } catch {
    // The news stay as they were; the view shows their own state.
  }
}

export async function markNewsRead(ids: readonly string[], all = false): Promise<void> {
  const news = appStore.getState().news;
  if (!news) return;
  const target = new Set(all ? news.items.map((item) => item.id) : ids);
  if (!news.items.some((item) => target.has(item.id) && !item.read)) return;
  const items = news.items.map((item) => (target.has(item.id) && !item.read ? { ...item, read: true } : item));
  appStore.setState({ news: { ...news, items, unread: items.filter((item) => !item.read).length } });
  try {
    const reply = await callCore<NewsView>('mark_news_read', all ? { ids: [], all: true } : { ids: [...ids] });
    appStore.setState({ news: reply });
  } catch {
    // The local marks stay; the launcher keeps its own read state.
  }
}

const viewedNews = new Set<string>();

export function trackNews(newsId: string, action: string): void {
  if (action === 'view') {
    if (viewedNews.has(newsId)) return;
    viewedNews.add(newsId);
  }
  callCore('track_news', { news_id: newsId, action }).catch(() => undefined);
}

export async function refreshCommunity(): Promise<void> {
  try {
    const community = await callCore<unknown>('refresh_community', {});
    if (typeof community === 'object' && community !== null && !Array.isArray(community)) {
      appStore.setState({ community: community as NonNullable<ReturnType<typeof appStore.getState>['community']> });
    }
  } catch {
    // The community view keeps its last state.
  }
}

export async function loadFeedbackTech(gameId?: string | null): Promise<Record<string, unknown> | null> {
  try {
    const tech = await callCore<unknown>('get_feedback_tech', { game_id: gameId ?? null });
    return typeof tech === 'object' && tech !== null && !Array.isArray(tech) ? (tech as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// Local actions.

export function dismissUpdateBanner(version?: string | null): void {
  appStore.setState({ updateBannerDismissed: version ?? '' });
}

export function clearHistory(): void {
  appStore.setState({ history: [] });
}

export function openChat(gameId: string | null = null): void {
  appStore.setState({ chatOpen: { gameId } });
}

export function closeChat(): void {
  appStore.setState({ chatOpen: null });
}

// Community and chat: they resolve with a `ServiceReply`, never reject.

export function serviceFailure(code: string): ServiceReply {
  return { ok: false, error: { code, message: '', fields: {} } };
}

export async function callService(command: CommandName, args: CommandArgs): Promise<ServiceReply> {
  try {
    const reply = await callCore<unknown>(command, args);
    if (typeof reply !== 'object' || reply === null || typeof (reply as { ok?: unknown }).ok !== 'boolean') {
      return serviceFailure('server');
    }
    const service = reply as ServiceReply & { community?: unknown };
    if (service.ok && typeof service.community === 'object' && service.community !== null) {
      appStore.setState({ community: service.community as NonNullable<ReturnType<typeof appStore.getState>['community']> });
    }
    return service;
  } catch (failure) {
    return serviceFailure(normalizeError(failure).code === 'network' ? 'network' : 'server');
  }
}

export const rateGame = (gameId: string, score: number | null) => callService('rate_game', { game_id: gameId, score });
export const getReviews = (gameId: string, page = 1) => callService('get_reviews', { game_id: gameId, page });
export const submitReview = (gameId: string, review: unknown) => callService('submit_review', { game_id: gameId, review });
export const withdrawReview = (gameId: string, removeRating: boolean) =>
  callService('withdraw_review', { game_id: gameId, remove_rating: removeRating });
export const reportReview = (reviewId: number, reason: string, details?: string | null) =>
  callService('report_review', { review_id: reviewId, reason, details: details ?? null });
export const sendFeedback = (feedback: unknown) => callService('send_feedback', { feedback });
export const getCreator = (slug: string) => callService('get_creator', { slug });
export const chatMe = () => callService('chat_me', {});
export const chatSetPseudonym = (pseudonym: string) => callService('chat_set_pseudonym', { pseudonym });
export const chatDeleteProfile = () => callService('chat_delete_profile', {});
export const chatFeed = () => callService('chat_feed', {});
export const chatPost = (template: string, gameId?: string | null) =>
  callService('chat_post', { template, game_id: gameId ?? null });
export const chatReport = (messageId: string, reason: string) => callService('chat_report', { message_id: messageId, reason });
export const chatBlock = (messageId: string) => callService('chat_block', { message_id: messageId });
export const chatBlocks = () => callService('chat_blocks', {});
export const chatUnblock = (blockId: string) => callService('chat_unblock', { block_id: blockId });
