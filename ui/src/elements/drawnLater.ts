// Drawing a long list in two steps: the part a first screen shows at once,
// the rest from the frame after it, so the first screen is painted sooner.
import { useEffect, useState } from 'react';

/** How many of `total` items to draw: `first` of them at once, all of them from the next frame on. */
export function useDrawnLater(total: number, first: number): number {
  const [all, setAll] = useState(total <= first);
  useEffect(() => {
    if (all) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setAll(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
    };
  }, [all]);
  return all ? total : Math.min(total, first);
}
