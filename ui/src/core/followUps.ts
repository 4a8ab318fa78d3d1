// What a notification's button or a launcher event starts by itself: a retry,
// a repair, a play, a reload of the settings or the storage figures. Those are
// actions, and the actions sit above the notifications and the event handlers
// that offer them; the page's start fills this table with them before any
// event is handled, so the lower modules reach them without importing them.

export interface FollowUps {
  installGame(gameId: string): void;
  launchGame(gameId: string): void;
  loadSettings(): void;
  loadStorageInfo(): void;
}

let table: FollowUps | null = null;

export function provideFollowUps(followUps: FollowUps): void {
  table = followUps;
}

/** The table the start filled; a call before any start is a wiring fault. */
export function followUps(): FollowUps {
  if (!table) throw new Error('the page was not started: no actions to follow up with');
  return table;
}
