import { afterEach, describe, expect, it, vi } from 'vitest';
import { blockedOrigin, LOG_OPERATION, startLauncherLog, watchFirstScreen, watchPolicyViolations, type LogReport } from '../src/core/launcherLog';
import type { ShellBridge } from '../src/core/ipc';

afterEach(() => {
  document.body.replaceChildren();
  delete window.__KORVENDIL__;
});

describe('blockedOrigin', () => {
  it.each([
    ['https://cdn.example.org/p/x.png?key=secret#f', 'https://cdn.example.org'],
    ['https://user:secret@example.org:8443/x', 'https://example.org:8443'],
    ['kvasset://localhost/ab?x=1', 'kvasset://localhost'],
    ['wss://127.0.0.1:47443/chat', 'wss://127.0.0.1:47443'],
    ['data:image/png;base64,AAAA', 'data:'],
    ['inline', 'inline'],
    ['eval', 'eval'],
    ['', ''],
    ['not an address', ''],
  ])('%s', (blocked, origin) => {
    expect(blockedOrigin(blocked)).toBe(origin);
  });
});

function violation(props: Record<string, string>): Event {
  return Object.assign(new Event('securitypolicyviolation', { bubbles: true }), props);
}

describe('watchPolicyViolations', () => {
  it('sends the directive and the origin only, each distinct pair once', () => {
    const sent: LogReport[] = [];
    const stop = watchPolicyViolations(document, (r) => sent.push(r));
    const img = document.body.appendChild(document.createElement('img'));
    const page = { sample: 'alert(secret)', sourceFile: 'korvendil://localhost/index.html', originalPolicy: "img-src 'self'" };
    img.dispatchEvent(violation({ ...page, effectiveDirective: 'img-src', blockedURI: 'https://x.example/a.png?key=secret' }));
    img.dispatchEvent(violation({ ...page, effectiveDirective: 'img-src', blockedURI: 'https://x.example/b.png' }));
    document.dispatchEvent(violation({ ...page, effectiveDirective: 'script-src-elem', blockedURI: 'inline' }));
    stop();
    document.dispatchEvent(violation({ effectiveDirective: 'font-src', blockedURI: 'https://y.example/f.woff2' }));
    expect(sent).toEqual([
      { kind: 'policy-violation', directive: 'img-src', origin: 'https://x.example' },
      { kind: 'policy-violation', directive: 'script-src-elem', origin: 'inline' },
    ]);
    expect(JSON.stringify(sent)).not.toContain('secret');
  });
});

/** An image with a fixed box and load state; `load` settles it as a browser would. */
function image(src: string, top: number, loaded = false) {
  const img = document.body.appendChild(document.createElement('img'));
  img.src = src;
  vi.spyOn(img, 'getBoundingClientRect').mockReturnValue({ top, left: 0, bottom: top + 100, right: 100, width: 100, height: 100, x: 0, y: top, toJSON: () => ({}) });
  const state = { complete: loaded, naturalWidth: loaded ? 300 : 0 };
  Object.defineProperty(img, 'complete', { get: () => state.complete });
  Object.defineProperty(img, 'naturalWidth', { get: () => state.naturalWidth });
  return {
    img,
    defer() {
      state.complete = true;
    },
    settle(width: number) {
      state.complete = true;
      state.naturalWidth = width;
      img.dispatchEvent(new Event(width > 0 ? 'load' : 'error'));
    },
  };
}

/** Animation frames run by hand, each after the promises pending before it. */
function frames() {
  let queue: FrameRequestCallback[] = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
    queue.push(callback);
    return queue.length;
  });
  return async () => {
    for (let i = 0; i < 10; i++) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      const now = queue;
      queue = [];
      now.forEach((callback) => callback(0));
    }
  };
}

describe('watchFirstScreen', () => {
  it('waits for a catalogue picture on screen and for every picture on screen, then reports once', async () => {
    const run = frames();
    image('korvendil://localhost/assets/logo.webp', 0, true); // the top bar's logo alone is no catalogue
    const sent: LogReport[] = [];
    const stop = watchFirstScreen(window, (r) => sent.push(r));
    await run();
    expect(sent).toEqual([]);

    const hero = image(picture(1), 100);
    const poster = image(picture(2), 300);
    const lazy = image(picture(7), 500);
    const below = image(picture(3), 5000); // off screen: not waited for
    await run();
    hero.settle(1280);
    await run();
    expect(sent).toEqual([]); // the poster still loads
    poster.settle(0); // a failed picture has settled too
    lazy.defer(); // complete in WebKit's eyes, yet not asked for
    await run();
    expect(sent).toEqual([]);
    lazy.settle(300);
    await run();
    expect(sent).toEqual([{ kind: 'first-screen' }]);

    below.settle(300);
    image(picture(4), 200, true);
    await run();
    expect(sent).toHaveLength(1);
    stop();
  });

  it('waits until the loaded pictures are decoded, as they are painted only then', async () => {
    const run = frames();
    const { img } = image(picture(8), 0, true);
    let decoded = () => {};
    img.decode = () => new Promise<void>((resolve) => (decoded = resolve));
    const sent: LogReport[] = [];
    const stop = watchFirstScreen(window, (r) => sent.push(r));
    await run();
    expect(sent).toEqual([]);
    decoded();
    await run();
    expect(sent).toEqual([{ kind: 'first-screen' }]);
    stop();
  });

  it('lets the animations that end run out, not the endless ones', async () => {
    const run = frames();
    image(picture(9), 0, true);
    let risen = () => {};
    const rising = { playState: 'running', effect: { getComputedTiming: () => ({ endTime: 300 }) }, finished: new Promise<void>((resolve) => (risen = resolve)) };
    const pulsing = { playState: 'running', effect: { getComputedTiming: () => ({ endTime: Infinity }) }, finished: new Promise<void>(() => {}) };
    document.getAnimations = () => [rising, pulsing] as unknown as Animation[];
    try {
      const sent: LogReport[] = [];
      const stop = watchFirstScreen(window, (r) => sent.push(r));
      await run();
      expect(sent).toEqual([]);
      risen();
      await run();
      expect(sent).toEqual([{ kind: 'first-screen' }]);
      stop();
    } finally {
      delete (document as { getAnimations?: unknown }).getAnimations;
    }
  });

  it('waits for the fonts', async () => {
    const run = frames();
    const fonts = Object.assign(new EventTarget(), { status: 'loading' });
    Object.defineProperty(document, 'fonts', { value: fonts, configurable: true });
    try {
      image(picture(5), 0, true);
      const sent: LogReport[] = [];
      const stop = watchFirstScreen(window, (r) => sent.push(r));
      await run();
      expect(sent).toEqual([]);
      fonts.status = 'loaded';
      fonts.dispatchEvent(new Event('loadingdone'));
      await run();
      expect(sent).toEqual([{ kind: 'first-screen' }]);
      stop();
    } finally {
      delete (document as { fonts?: unknown }).fonts;
    }
  });
});

describe('startLauncherLog', () => {
  it('sends its reports through the bridge', async () => {
    const run = frames();
    const invoke = vi.fn(async () => null);
    window.__KORVENDIL__ = { invoke, listen: vi.fn(), unlisten: vi.fn() } as unknown as ShellBridge;
    const stop = startLauncherLog(window);
    document.dispatchEvent(violation({ effectiveDirective: 'img-src', blockedURI: 'https://x.example/p?k=1' }));
    image(picture(6), 0, true);
    await run();
    await Promise.resolve();
    stop();
    expect(invoke.mock.calls).toEqual([
      [LOG_OPERATION, { kind: 'policy-violation', directive: 'img-src', origin: 'https://x.example' }],
      [LOG_OPERATION, { kind: 'first-screen' }],
    ]);
  });
});

function picture(n: number): string {
  return `kvasset://localhost/${String(n).repeat(64)}`;
}
