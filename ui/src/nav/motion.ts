// The user's motion preference and the page's two ways of bringing an element into view.

export function prefersReducedMotion(win: Window = window): boolean {
  return typeof win.matchMedia === 'function' && win.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** "smooth" unless the user asks for reduced motion. */
export function scrollBehavior(win: Window = window): ScrollBehavior {
  return prefersReducedMotion(win) ? 'auto' : 'smooth';
}

/** Focus without scrolling, then bring the element into view by the shortest way. */
export function focusIntoView(element: HTMLElement, smooth: boolean): void {
  element.focus({ preventScroll: true });
  const win = element.ownerDocument.defaultView ?? window;
  if (typeof element.scrollIntoView === 'function') {
    element.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: smooth ? scrollBehavior(win) : 'instant' });
  }
}
