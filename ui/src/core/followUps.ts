// What a notification's button or a launcher event starts by itself: a retry,
// a repair, a play, a reload of the settings or the storage figures. Those are
// actions, and the actions sit above the notifications and the event handlers
// that offer them; the actions module fills this table when it loads, so the
// lower modules reach them without importing the actions.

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

/** The table the actions filled; a call before they loaded is a wiring fault. */
export function followUps(): FollowUps {
  if (!table) throw new Error('the page actions are not loaded');
  return table;
}
