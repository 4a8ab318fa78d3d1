// Scroll restoration across route changes: back and forward return to the
// recorded offset; a new screen starts at the top with focus on the main area.
import { useEffect, useLayoutEffect, useRef } from 'react';
import type { RouterLocation } from '../core/routes';
import { isTextField } from '../nav';

const pathOf = (hash: string): string => hash.split('?')[0] ?? hash;

export type ScrollStep = { kind: 'none' } | { kind: 'restore'; top: number } | { kind: 'top' };

/** What a route change does to the scroll position. */
export function scrollStep(previous: string, next: RouterLocation, offsets: ReadonlyMap<string, number>): ScrollStep {
  if (next.hash === previous) return { kind: 'none' };
  if (next.kind === 'replace' && pathOf(next.hash) === pathOf(previous)) return { kind: 'none' };
  if (next.kind === 'pop') return { kind: 'restore', top: offsets.get(next.hash) ?? 0 };
  return { kind: 'top' };
}

export function useScrollRestoration(location: RouterLocation, win: Window = window): void {
  const offsets = useRef(new Map<string, number>());
  const previous = useRef(location.hash);
  const current = useRef(location.hash);
  current.current = location.hash;

  useEffect(() => {
    let frame: number | null = null;
    const onScroll = () => {
      if (frame !== null) return;
      frame = win.requestAnimationFrame(() => {
        frame = null;
        offsets.current.set(current.current, win.scrollY);
      });
    };
    win.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      win.removeEventListener('scroll', onScroll);
      if (frame !== null) win.cancelAnimationFrame(frame);
    };
  }, [win]);

  useLayoutEffect(() => {
    const step = scrollStep(previous.current, location, offsets.current);
    previous.current = location.hash;
    if (step.kind === 'none') return;
    if (step.kind === 'restore') {
      win.scrollTo({ top: step.top, behavior: 'instant' });
      return;
    }
    win.scrollTo({ top: 0, behavior: 'instant' });
    const focused = win.document.activeElement;
    const inSearch = isTextField(focused) && (focused as HTMLInputElement).type === 'search';
    if (!inSearch) win.document.getElementById('main')?.focus({ preventScroll: true });
  }, [location, win]);
}
