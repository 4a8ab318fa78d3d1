// The JSON shapes that the simulation hands to the page: the same members, in
// the same order, as the launcher's own replies and events. The catalogue's
// shapes are the page's own.

import type { InstalledGame, TaskKind, TaskPhase } from '../core/types';

export type { Catalog, CatalogCategory, CatalogCreator, CatalogGame, CatalogImage, CatalogRelease, NetStatus } from '../core/types';
export type { InstalledGame as InstalledRecord, TaskKind, TaskPhase } from '../core/types';

/** A text in French, and in English when translated. */
export type Text2 = { fr: string; en: string | null };

export interface ErrorJson {
  code: string;
  message: string;
}

export interface TaskJson {
  game_id: string;
  release_id: string;
  version: string;
  kind: TaskKind;
  phase: TaskPhase;
  bytes_done: number;
  bytes_total: number;
  speed_bps: number;
  eta_seconds: number | null;
  error: ErrorJson | null;
  created_at: string;
  updated_at: string;
}

export type GameState =
  | 'unavailable'
  | 'not_installed'
  | 'queued'
  | 'downloading'
  | 'paused'
  | 'verifying'
  | 'installing'
  | 'installed'
  | 'running'
  | 'update_available'
  | 'broken'
  | 'failed'
  | 'revoked';

export interface GameView {
  game_id: string;
  state: GameState;
  installed: InstalledGame | null;
  task: TaskJson | null;
}

export interface SettingsView {
  language: 'system' | 'fr' | 'en';
  auto_update_games: boolean;
  minimize_on_launch: boolean;
  library_dir: string;
  usage_stats: boolean;
  default_library_dir: string;
}

export interface UpdaterStatus {
  state: 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'installing' | 'error';
  current_version: string;
  version: string | null;
  notes: string | null;
  progress: number | null;
  blocked_reason: 'tasks_active' | 'game_running' | null;
  error: string | null;
  managed_by: 'manual' | null;
}

export interface PresenceValue {
  available: boolean;
  presence: boolean;
  counters: { online: number; playing: number; games: Record<string, number> } | null;
  chat: boolean;
  profiles: boolean;
  interval: number;
}

/** A reply of the online services: {ok: true, ...members} or {ok: false, error}. */
export type ServiceReply =
  | ({ ok: true } & Record<string, unknown>)
  | { ok: false; error: { code: string; message: string; fields: Record<string, string> } };
