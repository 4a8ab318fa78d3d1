// What the controller may focus: visible links, controls and marked items.

export const CANDIDATES = [
  'a[href]',
  'button:not([disabled])',
  'input:not([type="hidden"]):not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[data-nav-item]',
].join(', ');

/** Shown and reachable: nothing hides it from sight or from assistive technology, and its box is not empty. */
export function isVisible(element: Element): boolean {
  if (element.closest('[hidden], [inert], [aria-hidden="true"]')) return false;
  const win = element.ownerDocument.defaultView;
  if (win && win.getComputedStyle(element).visibility === 'hidden') return false;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
}

export function visibleCandidates(scope: ParentNode): HTMLElement[] {
  return [...scope.querySelectorAll<HTMLElement>(CANDIDATES)].filter(isVisible);
}

export function openDialog(doc: Document): HTMLDialogElement | null {
  return doc.querySelector<HTMLDialogElement>('dialog[open]');
}

/** The focused element when it can be acted on: not the body, not the main area, and visible. */
export function usableFocus(doc: Document): HTMLElement | null {
  const focused = doc.activeElement as HTMLElement | null;
  if (!focused || focused === doc.body || focused.id === 'main') return null;
  return isVisible(focused) ? focused : null;
}

/** Where focus starts when nothing usable has it: the open dialog, else the main area, then the top bar. */
export function firstFocusTarget(doc: Document): HTMLElement | null {
  const dialog = openDialog(doc);
  const scopes: (ParentNode | null)[] = dialog ? [dialog] : [doc.getElementById('main'), doc.querySelector('.topbar')];
  for (const scope of scopes) {
    const first = scope ? visibleCandidates(scope)[0] : undefined;
    if (first) return first;
  }
  return null;
}

const TEXT_TYPES = new Set(['', 'text', 'search', 'email', 'url', 'tel', 'password', 'number']);

export function isTextField(element: Element | null): element is HTMLInputElement | HTMLTextAreaElement {
  if (!element) return false;
  if (element.tagName === 'TEXTAREA') return true;
  return element.tagName === 'INPUT' && TEXT_TYPES.has((element.getAttribute('type') ?? '').toLowerCase());
}
