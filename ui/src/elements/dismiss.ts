// The dismiss behaviour of popovers and menus: a pointer press outside, or
// Escape anywhere, closes; Escape also gives focus back to the opener.
import { useEffect, useRef, type RefObject } from 'react';

export function useDismiss(
  open: boolean,
  close: () => void,
  container: RefObject<HTMLElement | null>,
  opener: RefObject<HTMLElement | null>,
): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!open) return;
    const doc = container.current?.ownerDocument ?? document;
    const onPointer = (event: PointerEvent) => {
      const inside = container.current?.contains(event.target as Node) ?? false;
      if (!inside) latest.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      latest.current();
      opener.current?.focus({ preventScroll: true });
    };
    doc.addEventListener('pointerdown', onPointer, true);
    doc.addEventListener('keydown', onKey);
    return () => {
      doc.removeEventListener('pointerdown', onPointer, true);
      doc.removeEventListener('keydown', onKey);
    };
  }, [open, container, opener]);
}
