// The page's bridge to the launcher, as the rest of the page sees it.
//
// Two adapters implement `IpcAdapter`: the shell adapter (`createShellIpc` in
// `./shell`), over the launcher's script bridge, and the development
// simulation (`createMockIpc` exported by `../sim/mock`, loaded only when that
// bridge is missing and the page is not served by the launcher). Views never
// use an adapter: they call the actions, which go through `callCore`.

/** The 22 error codes of the core, in the core's order. */
export const ERROR_CODES = [
  'network',
  'server',
  'disk_space',
  'io',
  'hash_mismatch',
  'signature_invalid',
  'manifest_invalid',
  'archive_unsafe',
  'archive_corrupt',
  'exe_missing',
  'game_running',
  'not_installed',
  'revoked',
  'rollback_rejected',
  'launcher_outdated',
  'blocked_by_windows',
  'busy',
  'invalid_path',
  'cancelled',
  'unknown',
  'incompatible_platform',
  'exec_not_allowed',
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

/** A failed call as the page handles it: a known code and the core's text. */
export interface CoreError {
  code: ErrorCode;
  message: string;
}

/** The launcher's 49 commands, in the order the launcher registers them. */
export const COMMAND_NAMES = [
  'bootstrap',
  'get_diagnostics',
  'install_game',
  'pause_task',
  'resume_task',
  'cancel_task',
  'launch_game',
  'track_view',
  'uninstall_game',
  'verify_game',
  'open_game_folder',
  'chat_block',
  'chat_blocks',
  'chat_unblock',
  'get_settings',
  'update_settings',
  'choose_library_dir',
  'set_library_dir',
  'get_storage_info',
  'clear_cache',
  'updater_check',
  'updater_install',
  'refresh_catalog',
  'open_library_folder',
  'open_logs_folder',
  'open_link',
  'get_news',
  'refresh_news',
  'mark_news_read',
  'track_news',
  'open_news_link',
  'get_community',
  'refresh_community',
  'rate_game',
  'get_reviews',
  'submit_review',
  'withdraw_review',
  'report_review',
  'get_feedback_tech',
  'send_feedback',
  'get_creator',
  'open_creator_link',
  'get_presence',
  'chat_me',
  'chat_set_pseudonym',
  'chat_delete_profile',
  'chat_feed',
  'chat_post',
  'chat_report',
] as const;

export type CommandName = (typeof COMMAND_NAMES)[number];

/** The nine launcher events, in the order the page subscribes to them. */
export const EVENT_NAMES = [
  'catalog-updated',
  'net-status',
  'game-changed',
  'game-exited',
  'library-move',
  'updater-status',
  'news-updated',
  'community-updated',
  'presence-updated',
] as const;

export type EventName = (typeof EVENT_NAMES)[number];

/** Arguments of one command: snake_case keys, JSON values. */
export type CommandArgs = Record<string, unknown>;

export type EventHandler = (payload: unknown) => void;

/** Ends one event subscription. */
export type Unlisten = () => void;

export interface ListenOptions {
  /** Restricts the subscription to events sent to the window with this label. */
  target?: string;
}

export type IpcKind = 'shell' | 'mock';

export interface IpcAdapter {
  readonly kind: IpcKind;
  /** Sends one command; resolves with its JSON reply, rejects with a `CoreError`. */
  invoke(command: string, args: CommandArgs): Promise<unknown>;
  /** Subscribes to one event; resolves with the function that ends the subscription. */
  listen(event: string, handler: EventHandler, options?: ListenOptions): Promise<Unlisten>;
}

/**
 * The launcher's script bridge, installed by the shell as
 * `window.__KORVENDIL__` before the page's scripts run.
 */
export interface ShellBridge {
  /** Rejects with {code, message} for a core failure, with a text for a shell failure. */
  invoke(command: string, args: CommandArgs): Promise<unknown>;
  /** Registers the handler and resolves with the subscription's id. */
  listen(event: string, handler: EventHandler, target?: EventTarget): Promise<number>;
  unlisten(event: string, id: number): Promise<void> | void;
}

/** Which windows' events a subscription receives. */
export type EventTarget = { kind: 'Any' } | { kind: 'AnyLabel'; label: string };

declare global {
  interface Window {
    __KORVENDIL__?: ShellBridge;
  }
}

const ERROR_CODE_SET: ReadonlySet<string> = new Set(ERROR_CODES);

export function isErrorCode(x: unknown): x is ErrorCode {
  return typeof x === 'string' && ERROR_CODE_SET.has(x);
}

export function makeError(code: ErrorCode, message = ''): CoreError {
  return { code, message };
}

/**
 * Any rejection as a `CoreError`: an object keeps a known code (else
 * "unknown") and a text message; a plain text (the shell's own failures)
 * becomes the message of an "unknown" error.
 */
export function normalizeError(x: unknown): CoreError {
  if (typeof x === 'object' && x !== null) {
    const { code, message } = x as { code?: unknown; message?: unknown };
    return makeError(isErrorCode(code) ? code : 'unknown', typeof message === 'string' ? message : '');
  }
  return makeError('unknown', typeof x === 'string' ? x : '');
}
