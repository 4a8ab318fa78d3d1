// The browser tests' harness: serves the built page on loopback, opens it in
// Debian's chromium through playwright-core, and counts the results.
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { findChromium, serveFolder } from '../../scripts/chromium.mjs';

/**
 * A controller that the page reads through navigator.getGamepads, driven by
 * the test through window.__pad: set(buttons, axes), connect(), disconnect().
 */
export const FAKE_GAMEPAD = () => {
  const pad = { index: 0, id: 'test pad', connected: false, mapping: 'standard', timestamp: 0, buttons: [], axes: [0, 0, 0, 0] };
  const blank = () => Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  pad.buttons = blank();
  window.__pad = {
    connect() {
      pad.connected = true;
      window.dispatchEvent(new Event('gamepadconnected'));
    },
    disconnect() {
      pad.connected = false;
    },
    set(buttons = [], axes = [0, 0, 0, 0]) {
      pad.buttons = blank();
      for (const b of buttons) pad.buttons[b] = { pressed: true, touched: true, value: 1 };
      pad.axes = axes;
      pad.timestamp += 1;
    },
  };
  Navigator.prototype.getGamepads = function getGamepads() {
    return [pad.connected ? pad : null, null, null, null];
  };
};

/**
 * How long any wait for the page's state may last. The tests wait for what the
 * page shows, never for time; the bound only names a wait that never ends, so
 * it is far beyond what a busy machine needs.
 */
export const WAIT_MS = 120_000;

/** A browser context whose every wait and action has the generous bound above. */
export async function newContext(env, options) {
  const context = await env.browser.newContext(options);
  context.setDefaultTimeout(WAIT_MS);
  return context;
}

export class Suite {
  constructor(name) {
    this.name = name;
    this.cases = [];
  }
  test(name, run) {
    this.cases.push({ name, run });
  }
}

export async function startBrowser(dist) {
  const executablePath = findChromium();
  if (!executablePath) throw new Error('chromium not found; install it with apt-get install chromium');
  const server = serveFolder(dist);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  const browser = await chromium.launch({ executablePath, headless: true });
  return {
    browser,
    base: `http://127.0.0.1:${port}/index.html`,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

/**
 * Opens the page on the simulation. Options: lang ('fr'|'en'), query (more
 * address parameters), hash, viewport, reducedMotion, pad (install the fake
 * controller).
 */
export async function openPage(env, options = {}) {
  const context = await newContext(env, {
    viewport: options.viewport ?? { width: 1280, height: 800 },
    reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
    locale: options.lang === 'en' ? 'en-GB' : 'fr-FR',
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (options.pad) await page.addInitScript(FAKE_GAMEPAD);
  const params = new URLSearchParams({ lang: options.lang ?? 'fr', ...(options.query ?? {}) });
  await page.goto(`${env.base}?${params}${options.hash ?? '#/'}`);
  await page.waitForSelector('.topbar');
  await page.waitForFunction(() => document.querySelector('[data-section="home"]') !== null);
  page.errors = errors;
  page.closeAll = () => context.close();
  return page;
}

/** The simulation's control hook, once its panel module has loaded. */
export async function sim(page) {
  await page.waitForFunction(() => !!window.korvendilMock);
  return (call, ...args) => page.evaluate(([c, a]) => window.korvendilMock[c](...a), [call, args]);
}

/** Waits two animation frames, so what was changed is drawn and polled. */
export const frames = (page, n = 2) =>
  page.evaluate(
    (count) =>
      new Promise((resolve) => {
        let left = count;
        const step = () => (--left <= 0 ? resolve() : requestAnimationFrame(step));
        requestAnimationFrame(step);
      }),
    n,
  );

/** A controller press: the buttons held for a few frames, then released. */
export const pressWith = (page) => async (buttons, axes) => {
  await page.evaluate(([b, a]) => window.__pad.set(b, a), [buttons, axes]);
  await frames(page, 3);
  await page.evaluate(() => window.__pad.set([]));
  await frames(page, 3);
};

export const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    return el.getAttribute('data-section') || el.getAttribute('aria-label') || el.id || el.textContent?.trim() || el.querySelector('img')?.alt || el.tagName;
  });

export async function runSuites(env, suites) {
  let passed = 0;
  let failed = 0;
  for (const suite of suites) {
    for (const c of suite.cases) {
      try {
        await c.run(env);
        passed += 1;
        console.log(`ok   ${suite.name} › ${c.name}`);
      } catch (error) {
        failed += 1;
        console.log(`FAIL ${suite.name} › ${c.name}\n  ${String(error?.stack ?? error).split('\n').slice(0, 6).join('\n  ')}`);
      }
    }
  }
  return { passed, failed };
}

export { assert };
