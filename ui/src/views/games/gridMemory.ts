// How many cards each grid had drawn, by the address it was drawn at. A grid
// come back to by the browser's back or forward draws as many cards again, so
// the offset the frame restores lies on the same cards; a grid reached by a
// link starts from its first page.
import { currentLocation } from '../../core/routes';

/** Addresses remembered, the least recently drawn forgotten first. */
export const KEPT_GRIDS = 32;

const drawn = new Map<string, number>();

export function rememberDrawn(hash: string, count: number): void {
  drawn.delete(hash);
  drawn.set(hash, count);
  if (drawn.size > KEPT_GRIDS) {
    const oldest = drawn.keys().next();
    if (!oldest.done) drawn.delete(oldest.value);
  }
}

/** The number of cards to start with: on a return, the number drawn there before, else `first`. */
export function drawnOnReturn(first: number): number {
  const location = currentLocation();
  if (location.kind !== 'pop') return first;
  return Math.max(first, drawn.get(location.hash) ?? first);
}
