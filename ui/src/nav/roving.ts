// Roving focus: a row or grid of items is one tab stop, moved inside with the arrows.
import { useCallback, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react';
import { focusIntoView } from './motion';

export type RovingMode = 'row' | 'grid';

export const NAV_ITEM = '[data-nav-item]';
export const ROVING_ROW = '[data-roving-row]';

export function navItems(container: Element): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(NAV_ITEM)];
}

/** Items per grid line: the leading items whose top offset equals the first one's. */
export function itemsPerLine(items: readonly HTMLElement[]): number {
  const top = items[0]?.offsetTop;
  let n = 0;
  while (n < items.length && items[n]!.offsetTop === top) n += 1;
  return Math.max(1, n);
}

/**
 * The index that a key moves to along a row or grid, `null` for a key left
 * alone, and -1 for a handled key with no target.
 */
export function rovingIndex(key: string, index: number, count: number, mode: RovingMode, perLine: number): number | null {
  const last = count - 1;
  switch (key) {
    case 'ArrowRight':
      return Math.min(last, index + 1);
    case 'ArrowLeft':
      return Math.max(0, index - 1);
    case 'Home':
      return 0;
    case 'End':
      return last;
    case 'ArrowDown':
    case 'ArrowUp': {
      if (mode !== 'grid') return null;
      const target = key === 'ArrowDown' ? index + perLine : index - perLine;
      if (target >= 0 && target <= last) return target;
      const lineOf = (i: number) => Math.floor(i / perLine);
      if (key === 'ArrowDown' && lineOf(index) < lineOf(last)) return last;
      return -1;
    }
    default:
      return null;
  }
}

/** The active item of the neighbouring row (next for down, previous for up), if any. */
export function neighbourRowItem(container: Element, down: boolean): HTMLElement | null {
  const row = container.closest(ROVING_ROW) ?? container;
  const rows = [...row.ownerDocument.querySelectorAll(ROVING_ROW)];
  const at = rows.indexOf(row);
  const neighbour = rows[down ? at + 1 : at - 1];
  return neighbour?.querySelector<HTMLElement>(`${NAV_ITEM}[tabindex="0"]`) ?? null;
}

export interface RovingFocus<T extends HTMLElement> {
  ref: (element: T | null) => void;
  activeIndex: number;
  onFocus: (event: FocusEvent<T>) => void;
  onKeyDown: (event: KeyboardEvent<T>) => void;
}

export function clampIndex(index: number, count: number): number {
  return Math.max(0, Math.min(index, count - 1));
}

export function useRovingFocus<T extends HTMLElement>(count: number, mode: RovingMode): RovingFocus<T> {
  const container = useRef<T | null>(null);
  const [active, setActive] = useState(0);
  const ref = useCallback((element: T | null) => {
    container.current = element;
  }, []);

  const onFocus = useCallback((event: FocusEvent<T>) => {
    const box = container.current;
    if (!box) return;
    const at = navItems(box).indexOf(event.target as HTMLElement);
    if (at >= 0) setActive(at);
  }, []);

  const onKeyDown = useCallback(
    (event: KeyboardEvent<T>) => {
      const box = container.current;
      if (!box || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      const items = navItems(box);
      const index = items.indexOf(event.target as HTMLElement);
      if (index < 0) return;
      if (mode === 'row' && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
        const target = neighbourRowItem(box, event.key === 'ArrowDown');
        if (!target) return;
        event.preventDefault();
        focusIntoView(target, true);
        return;
      }
      const next = rovingIndex(event.key, index, items.length, mode, mode === 'grid' ? itemsPerLine(items) : 1);
      if (next === null) return;
      event.preventDefault();
      const target = next >= 0 ? items[next] : undefined;
      if (target && next !== index) focusIntoView(target, true);
    },
    [mode],
  );

  return { ref, activeIndex: clampIndex(active, count), onFocus, onKeyDown };
}
