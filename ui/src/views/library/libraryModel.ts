// The library's items: installed games grouped by what they need.
import { isActivePhase, revokedUpdateOffered } from '../../core/gameModel';
import type { CatalogGame, GameView } from '../../core/types';

export const LIBRARY_GROUPS = ['updates', 'inProgress', 'attention', 'installed'] as const;
export type LibraryGroup = (typeof LIBRARY_GROUPS)[number];

export function libraryGroup(view: GameView, game: CatalogGame | null | undefined): LibraryGroup {
  if (view.state === 'update_available' || (view.state === 'revoked' && revokedUpdateOffered(view, game))) return 'updates';
  if (isActivePhase(view.state)) return 'inProgress';
  if (view.state === 'broken' || view.state === 'failed' || view.state === 'revoked') return 'attention';
  return 'installed';
}

export interface LibraryEntry {
  gameId: string;
  group: LibraryGroup;
  /** The last play, or the install when never played. */
  lastPlayed: string;
  size: number;
}

/** Installed games, most recently played first, then by id. */
export function libraryEntries(views: Record<string, GameView>, games: Record<string, CatalogGame>): LibraryEntry[] {
  const entries: LibraryEntry[] = [];
  for (const view of Object.values(views)) {
    const installed = view.installed;
    if (!installed) continue;
    entries.push({
      gameId: view.game_id,
      group: libraryGroup(view, games[view.game_id]),
      lastPlayed: installed.last_played_at ?? installed.installed_at,
      size: installed.size_bytes,
    });
  }
  const time = (text: string) => {
    const t = Date.parse(text);
    return Number.isNaN(t) ? Number.NEGATIVE_INFINITY : t;
  };
  entries.sort((a, b) => time(b.lastPlayed) - time(a.lastPlayed) || (a.gameId < b.gameId ? -1 : a.gameId > b.gameId ? 1 : 0));
  return entries;
}

/** A text that changes only when one of the entries' four values changes. */
export function librarySignature(entries: readonly LibraryEntry[]): string {
  return entries.map((e) => `${e.gameId}|${e.group}|${e.lastPlayed}|${e.size}`).join('\n');
}
