// Spatial search: the nearest candidate in a direction, by gap and offset.

export type Direction = 'up' | 'down' | 'left' | 'right';

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

const TOLERANCE = 2;

/** The score of a candidate box seen from `from`, or null when it does not lie in that direction. */
export function spatialScore(from: Box, to: Box, direction: Direction): number | null {
  const centreX = (b: Box) => (b.left + b.right) / 2;
  const centreY = (b: Box) => (b.top + b.bottom) / 2;
  let gap: number;
  let offset: number;
  switch (direction) {
    case 'down':
      if (to.top < from.bottom - TOLERANCE) return null;
      gap = to.top - from.bottom;
      offset = Math.abs(centreX(to) - centreX(from));
      break;
    case 'up':
      if (to.bottom > from.top + TOLERANCE) return null;
      gap = from.top - to.bottom;
      offset = Math.abs(centreX(to) - centreX(from));
      break;
    case 'right':
      if (to.left < from.right - TOLERANCE) return null;
      gap = to.left - from.right;
      offset = Math.abs(centreY(to) - centreY(from));
      break;
    case 'left':
      if (to.right > from.left + TOLERANCE) return null;
      gap = from.left - to.right;
      offset = Math.abs(centreY(to) - centreY(from));
      break;
  }
  return Math.max(0, gap) + 2 * offset;
}

/** The index of the best box (lowest score, first on a tie), or -1. */
export function spatialPick(from: Box, boxes: readonly Box[], direction: Direction): number {
  let best = -1;
  let bestScore = Infinity;
  boxes.forEach((box, i) => {
    const score = spatialScore(from, box, direction);
    if (score !== null && score < bestScore) {
      best = i;
      bestScore = score;
    }
  });
  return best;
}
