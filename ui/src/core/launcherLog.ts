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

/**
 * The first screen is drawn: a catalogue picture on screen is loaded, every
 * picture on screen has settled (loaded or failed), and the fonts are loaded.
 */
export function firstScreenDrawn(win: Window): boolean {
  const doc = win.document;
  const shown = [...doc.images].filter((img) => onScreen(img, win));
  const pictures = shown.filter((img) => isCataloguePicture(img.currentSrc || img.src));
  if (!pictures.some((img) => img.complete && img.naturalWidth > 0)) return false;
  if (!shown.every((img) => img.complete)) return false;
  const fonts = (doc as { fonts?: FontFaceSet }).fonts;
  return fonts === undefined || fonts.status === 'loaded';
}

/** Sends "first-screen" once, two frames after the first screen is drawn (then it is on screen). */
export function watchFirstScreen(win: Window, send: SendReport): () => void {
  const doc = win.document;
  let done = false;
  let scheduled = false;
  const schedule = () => {
    if (done || scheduled) return;
    scheduled = true;
    win.requestAnimationFrame(() =>
      win.requestAnimationFrame(() => {
        scheduled = false;
        if (done || !firstScreenDrawn(win)) return;
        stop();
        send({ kind: 'first-screen' });
      }),
    );
  };
  // Whatever can change what the first screen shows: the views' changes, a
  // picture or a font loading, the window's size, a scroll, an animation.
  const observer = new MutationObserver(schedule);
  observer.observe(doc.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['src', 'srcset', 'class', 'style', 'hidden'] });
  const documentEvents = ['load', 'error', 'scroll', 'transitionend', 'animationend'];
  for (const name of documentEvents) doc.addEventListener(name, schedule, true);
  win.addEventListener('resize', schedule);
  const fonts = (doc as { fonts?: FontFaceSet }).fonts;
  fonts?.addEventListener('loadingdone', schedule);
  const stop = () => {
    done = true;
    observer.disconnect();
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
