// What the page writes to the launcher's log (launcher.log) through the
// bridge's shell operation "plugin:log|report":
//   - each content-policy violation it is told of, as the directive and the
//     blocked address's origin, nothing more (the launcher cuts them again,
//     since it does not trust the page with texts); one line per distinct pair;
//   - once, its first screen drawn with the catalogue's pictures loaded: the
//     signal that the window really shows the catalogue (the demo's
//     screenshot waits for it).
// Started on import, and only inside the launcher (its bridge is there).
export const LOG_OPERATION = 'plugin:log|report';

export type LogReport = { kind: 'policy-violation'; directive: string; origin: string } | { kind: 'first-screen' };
export type SendReport = (report: LogReport) => void;

/** The words a browser reports in place of an address, kept as they are. */
const ADDRESS_WORDS: ReadonlySet<string> = new Set(['inline', 'eval', 'wasm-eval', 'data', 'blob']);

/** The blocked address's origin: scheme, "//", host and port; the scheme alone without a host; "" when unreadable. */
export function blockedOrigin(blocked: string): string {
  if (blocked === '' || ADDRESS_WORDS.has(blocked)) return blocked;
  try {
    const url = new URL(blocked);
    return url.host ? `${url.protocol}//${url.host}` : url.protocol;
  } catch {
    return '';
  }
}

export function watchPolicyViolations(doc: Document, send: SendReport): () => void {
  const sent = new Set<string>();
  const onViolation = (event: Event) => {
    const violation = event as SecurityPolicyViolationEvent;
    const directive = String(violation.effectiveDirective || violation.violatedDirective || '');
    const origin = blockedOrigin(String(violation.blockedURI ?? ''));
    const key = `${directive} ${origin}`;
    if (sent.has(key)) return;
    sent.add(key);
    send({ kind: 'policy-violation', directive, origin });
  };
  doc.addEventListener('securitypolicyviolation', onViolation);
  return () => doc.removeEventListener('securitypolicyviolation', onViolation);
}

/** An address of the launcher's image scheme: a picture of the catalogue. */
export function isCataloguePicture(src: string): boolean {
  return src.startsWith('kvasset:') || src.startsWith('http://kvasset.localhost/');
}

function onScreen(element: Element, win: Window): boolean {
  const box = element.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return false;
  return box.bottom > 0 && box.right > 0 && box.top < win.innerHeight && box.left < win.innerWidth;
}

/** The address an image shows, or asks for. */
const imageAddress = (img: HTMLImageElement) => img.currentSrc || img.src;

/** The pictures on screen, with an address. */
function shownImages(win: Window): HTMLImageElement[] {
  return [...win.document.images].filter((img) => imageAddress(img) !== '' && onScreen(img, win));
}

/**
 * The first screen is drawn: a catalogue picture on screen is loaded, every
 * picture on screen has settled (loaded, or failed as `failedAt` tells), and
 * the fonts are loaded. A lazy picture not yet asked for counts as complete in
 * WebKit, with no size: it has not settled.
 */
export function firstScreenDrawn(win: Window, failedAt: (img: HTMLImageElement) => string | undefined = () => undefined): boolean {
  const shown = shownImages(win);
  const loaded = (img: HTMLImageElement) => img.complete && img.naturalWidth > 0;
  if (!shown.some((img) => isCataloguePicture(imageAddress(img)) && loaded(img))) return false;
  if (!shown.every((img) => loaded(img) || failedAt(img) === imageAddress(img))) return false;
  const fonts = (win.document as { fonts?: FontFaceSet }).fonts;
  return fonts === undefined || fonts.status === 'loaded';
}

/** The page's animations that end (a screen rising in), not the endless ones (a pulsing dot). */
function endingAnimations(doc: Document): Animation[] {
  if (typeof doc.getAnimations !== 'function') return [];
  return doc.getAnimations().filter((animation) => {
    const end = animation.effect?.getComputedTiming().endTime;
    return animation.playState === 'running' && typeof end === 'number' && Number.isFinite(end);
  });
}

/**
 * Sends "first-screen" once the first screen is drawn and on screen: its
 * loaded pictures decoded (a loaded picture is painted only then), its
 * animations ended, two frames later, and still drawn.
 */
export function watchFirstScreen(win: Window, send: SendReport): () => void {
  const doc = win.document;
  let done = false;
  let scheduled = false;
  let confirming = false;
  const failures = new WeakMap<HTMLImageElement, string>(); // a picture -> the address that failed
  const onFailure = (event: Event) => {
    if (event.target instanceof HTMLImageElement) failures.set(event.target, imageAddress(event.target));
  };
  const drawn = () => firstScreenDrawn(win, (img) => failures.get(img));
  const twoFrames = () => new Promise<void>((resolve) => win.requestAnimationFrame(() => win.requestAnimationFrame(() => resolve())));
  const confirm = async () => {
    confirming = true;
    const decoded = shownImages(win).map((img) => (typeof img.decode === 'function' ? img.decode().catch(() => undefined) : undefined));
    const ended = endingAnimations(doc).map((animation) => animation.finished.catch(() => undefined));
    await Promise.all([...decoded, ...ended]);
    await twoFrames();
    confirming = false;
    if (done) return;
    if (!drawn()) return schedule();
    stop();
    send({ kind: 'first-screen' });
  };
  const schedule = () => {
    if (done || scheduled) return;
    scheduled = true;
    void twoFrames().then(() => {
      scheduled = false;
      if (!done && !confirming && drawn()) void confirm();
    });
  };
  // Whatever can change what the first screen shows: the views' changes, a
  // picture or a font loading, the window's size, a scroll, an animation.
  const observer = new MutationObserver(schedule);
  observer.observe(doc.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['src', 'srcset', 'class', 'style', 'hidden'] });
  const documentEvents = ['load', 'error', 'scroll', 'transitionend', 'animationend'];
  doc.addEventListener('error', onFailure, true);
  for (const name of documentEvents) doc.addEventListener(name, schedule, true);
  win.addEventListener('resize', schedule);
  const fonts = (doc as { fonts?: FontFaceSet }).fonts;
  fonts?.addEventListener('loadingdone', schedule);
  const stop = () => {
    done = true;
    observer.disconnect();
    doc.removeEventListener('error', onFailure, true);
    for (const name of documentEvents) doc.removeEventListener(name, schedule, true);
    win.removeEventListener('resize', schedule);
    fonts?.removeEventListener('loadingdone', schedule);
  };
  schedule();
  return stop;
}

/** Starts both reports when the page runs in the launcher; a report that fails is dropped. Returns their stop. */
export function startLauncherLog(win: Window): () => void {
  const bridge = win.__KORVENDIL__;
  if (!bridge) return () => undefined;
  const send: SendReport = (report) => {
    void Promise.resolve()
      .then(() => bridge.invoke(LOG_OPERATION, report))
      .catch(() => undefined);
  };
  const stops = [watchPolicyViolations(win.document, send), watchFirstScreen(win, send)];
  return () => stops.forEach((stop) => stop());
}

if (typeof window !== 'undefined') startLauncherLog(window);
