// Shapes of the values the launcher sends to the page. Objects arrive with
// their keys sorted; nothing here relies on member order.
import type { CoreError } from './ipc';

/** A catalogue text: French always, English when translated. */
export interface LocalizedText {
  fr: string;
  en?: string | null;
  [lang: string]: string | null | undefined;
}

export interface CatalogImage {
  url: string;
  width: number;
  height: number;
}

export interface CatalogRelease {
  id: string;
  version: string;
  revision: number;
  size: number;
  unpacked_size: number;
  published_at: string;
  notes: LocalizedText | null;
}

export interface CatalogCreator {
  slug: string;
  name: string;
  kind: 'person' | 'studio' | 'collective';
  main: boolean;
}

export interface CatalogCategory {
  id: number;
  slug: string;
  name: LocalizedText;
  position: number;
}

export interface CatalogGame {
  id: string;
  title: LocalizedText;
  short_description: LocalizedText;
  description: LocalizedText | null;
  categories: number[];
  poster: { small: CatalogImage; large: CatalogImage } | null;
  banner: { medium: CatalogImage; large: CatalogImage; focus: { x: number; y: number } } | null;
  screenshots: { thumb: CatalogImage; full: CatalogImage }[];
  has_trailer: boolean;
  players: { min: number; max: number } | null;
  controller_support: 'full' | 'partial' | 'none' | null;
  age_rating: string | null;
  min_requirements: LocalizedText | null;
  release_date: string | null;
  published_at: string;
  updated_at: string;
  position: number;
  release: CatalogRelease | null;
  platforms?: string[];
  creators: CatalogCreator[];
  credit_style: 'developed_by' | 'created_by' | 'game_by';
}

export interface Catalog {
  schema: number;
  generated_at: string;
  new_badge_days: number;
  launcher: { latest_version: string | null };
  categories: CatalogCategory[];
  featured_game_id: string | null;
  games: CatalogGame[];
}

export const GAME_STATES = [
  'unavailable',
  'not_installed',
  'queued',
  'downloading',
  'paused',
  'verifying',
  'installing',
  'installed',
  'running',
  'update_available',
  'broken',
  'failed',
  'revoked',
] as const;

export type GameState = (typeof GAME_STATES)[number];

export type TaskKind = 'install' | 'update' | 'repair';

export const ACTIVE_PHASES = ['queued', 'downloading', 'paused', 'verifying', 'installing'] as const;
export const FINISHED_PHASES = ['completed', 'failed', 'cancelled'] as const;
export type ActivePhase = (typeof ACTIVE_PHASES)[number];
export type FinishedPhase = (typeof FINISHED_PHASES)[number];
export type TaskPhase = ActivePhase | FinishedPhase;

export interface TaskRecord {
  game_id: string;
  release_id: string;
  version: string;
  kind: TaskKind;
  phase: TaskPhase;
  bytes_done: number;
  bytes_total: number;
  error: CoreError | null;
  created_at: string;
  updated_at: string;
  auto?: boolean;
  speed_bps?: number;
  eta_seconds?: number | null;
}

export interface InstalledGame {
  game_id: string;
  release_id: string;
  version: string;
  revision: number;
  install_dir: string;
  size_bytes: number;
  installed_at: string;
  last_played_at: string | null;
}

export interface GameView {
  game_id: string;
  state: GameState;
  installed: InstalledGame | null;
  task: TaskRecord | null;
}

export interface NetStatus {
  online: boolean;
  last_sync_at: string | null;
}

export type LanguageSetting = 'system' | 'fr' | 'en' | string;

export interface SettingsView {
  language: LanguageSetting;
  auto_update_games: boolean;
  minimize_on_launch: boolean;
  library_dir: string | null;
  usage_stats: boolean;
  default_library_dir?: string;
}

export interface StorageReport {
  library_dir: string;
  free_bytes: number;
  games_bytes: number;
  downloads_bytes: number;
  cache_bytes: number;
}

export interface UpdaterStatus {
  state: string;
  current_version: string;
  version: string | null;
  notes: string | null;
  progress: number | null;
  blocked_reason: string | null;
  error: string | null;
  managed_by?: string | null;
}

export interface NewsItem {
  id: string;
  read: boolean;
  [member: string]: unknown;
}

export interface NewsView {
  items: NewsItem[];
  unread: number;
  available: boolean;
  [member: string]: unknown;
}

/** The community document's view; its members are read by the views. */
export interface CommunityView {
  available: boolean;
  enabled?: unknown;
  rankings?: Record<string, string[]> | null;
  [member: string]: unknown;
}

export type PresenceValue = Record<string, unknown>;

export interface BootstrapReply {
  edition?: string;
  os?: string;
  app_version?: string;
  system_locale?: string;
  settings: SettingsView;
  catalog: Catalog | null;
  net: NetStatus;
  games: GameView[];
  updater?: UpdaterStatus | null;
  news?: NewsView | null;
  community?: CommunityView | null;
  presence?: PresenceValue | null;
}

/** A reply of the community and chat commands. */
export type ServiceReply =
  | ({ ok: true } & Record<string, unknown>)
  | { ok: false; error: { code: string; message: string; fields: Record<string, unknown> } };
