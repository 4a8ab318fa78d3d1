// What a controller action does on the page.
import { flushSync } from 'react-dom';
import { goBack } from '../core/routes';
import { firstFocusTarget, isTextField, isVisible, openDialog, usableFocus, visibleCandidates } from './focusable';
import { focusIntoView } from './motion';
import { spatialPick, type Direction } from './spatial';

export type PadAction = Direction | 'confirm' | 'back' | 'search' | 'prevSection' | 'nextSection' | 'prevTab' | 'nextTab' | 'menu';

const ARROW_KEYS: Record<Direction, string> = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' };
const OUTSIDE_DIALOGS: ReadonlySet<PadAction> = new Set(['prevSection', 'nextSection', 'prevTab', 'nextTab', 'search', 'menu']);
const BUTTON_TYPES = new Set(['checkbox', 'radio', 'button', 'submit', 'reset']);

export interface PadContext {
  doc: Document;
  back: () => void;
}

/** Sends a synthetic key press; true when a handler prevented its default. */
function sendKey(target: EventTarget, key: string): boolean {
  const view = (target as Node).ownerDocument?.defaultView ?? window;
  const event = new view.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  return !target.dispatchEvent(event);
}

function sendInputAndChange(element: HTMLElement): void {
  const view = element.ownerDocument.defaultView ?? window;
  element.dispatchEvent(new view.Event('input', { bubbles: true }));
  element.dispatchEvent(new view.Event('change', { bubbles: true }));
}

function stepSelect(select: HTMLSelectElement, step: 1 | -1): void {
  const n = select.options.length;
  if (n === 0) return;
  select.selectedIndex = (((select.selectedIndex + step) % n) + n) % n;
  sendInputAndChange(select);
}

function isRange(element: Element): element is HTMLInputElement {
  return element.tagName === 'INPUT' && (element as HTMLInputElement).type === 'range';
}

function focusFirst(doc: Document): void {
  const first = firstFocusTarget(doc);
  if (first) focusIntoView(first, false);
}

function moveSpatially(doc: Document, focused: HTMLElement, direction: Direction): void {
  const scope = openDialog(doc) ?? doc;
  const candidates = visibleCandidates(scope).filter((c) => c !== focused && !focused.contains(c));
  const from = focused.getBoundingClientRect();
  const winner = candidates[spatialPick(from, candidates.map((c) => c.getBoundingClientRect()), direction)];
  if (winner) focusIntoView(winner, false);
}

function direction(ctx: PadContext, dir: Direction): void {
  const focused = usableFocus(ctx.doc);
  if (!focused) {
    focusFirst(ctx.doc);
    return;
  }
  const sideways = dir === 'left' || dir === 'right';
  if (sideways && focused.tagName === 'SELECT') {
    stepSelect(focused as HTMLSelectElement, dir === 'right' ? 1 : -1);
    return;
  }
  if (sideways && isRange(focused)) {
    if (dir === 'right') focused.stepUp();
    else focused.stepDown();
    sendInputAndChange(focused);
    return;
  }
  if (sendKey(focused, ARROW_KEYS[dir])) return;
  moveSpatially(ctx.doc, focused, dir);
}

function confirm(ctx: PadContext): void {
  const focused = usableFocus(ctx.doc);
  if (!focused) {
    focusFirst(ctx.doc);
    return;
  }
  if (focused.tagName === 'SELECT') {
    stepSelect(focused as HTMLSelectElement, 1);
    return;
  }
  if (focused.tagName === 'INPUT' && !BUTTON_TYPES.has((focused as HTMLInputElement).type)) {
    sendKey(focused, 'Enter');
    return;
  }
  if (!sendKey(focused, 'Enter')) focused.click();
}

function back(ctx: PadContext): void {
  const { doc } = ctx;
  const dialog = openDialog(doc);
  if (dialog) {
    const view = doc.defaultView ?? window;
    dialog.dispatchEvent(new view.Event('cancel', { cancelable: true }));
    return;
  }
  const hadMenu = doc.querySelector('[role="menu"]') !== null;
  const focused = usableFocus(doc);
  if (sendKey(focused ?? doc.body, 'Escape')) return;
  if (hadMenu) return;
  if (focused && isTextField(focused)) {
    focused.blur();
    return;
  }
  ctx.back();
}

function cycle(links: HTMLElement[], isCurrent: (el: HTMLElement) => boolean, step: 1 | -1): void {
  const n = links.length;
  if (n === 0) return;
  const current = links.findIndex(isCurrent);
  const target = links[(((current + step) % n) + n) % n]!;
  // The screen change is drawn within the click, so the focus set after it stays.
  flushSync(() => target.click());
  target.focus({ preventScroll: true });
}

function visibleIn(doc: Document, scope: string, items: string): HTMLElement[] {
  const group = doc.querySelector(scope);
  return group ? [...group.querySelectorAll<HTMLElement>(items)].filter(isVisible) : [];
}

export function performPadAction(action: PadAction, ctx: PadContext = { doc: document, back: () => goBack() }): void {
  const { doc } = ctx;
  if (openDialog(doc) && OUTSIDE_DIALOGS.has(action)) return;
  switch (action) {
    case 'up':
    case 'down':
    case 'left':
    case 'right':
      direction(ctx, action);
      return;
    case 'confirm':
      confirm(ctx);
      return;
    case 'back':
      back(ctx);
      return;
    case 'prevSection':
    case 'nextSection':
      cycle(
        visibleIn(doc, '[data-pad-sections]', 'a[data-section]'),
        (el) => el.getAttribute('aria-current') === 'page',
        action === 'nextSection' ? 1 : -1,
      );
      return;
    case 'prevTab':
    case 'nextTab':
      cycle(
        visibleIn(doc, '[data-pad-tabs]', 'button'),
        (el) => el.getAttribute('aria-pressed') === 'true',
        action === 'nextTab' ? 1 : -1,
      );
      return;
    case 'search': {
      const input = doc.querySelector<HTMLInputElement>('[role="search"] input');
      if (input) focusIntoView(input, false);
      return;
    }
    case 'menu':
      doc.querySelector<HTMLElement>('[data-pad-sections] [data-section="settings"], [data-section="settings"]')?.click();
      return;
  }
}
