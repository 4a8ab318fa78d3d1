// The page's screen benchmarks in Debian's chromium, on the simulation with
// 5,000 games: the first screen drawn from the start-up snapshot, a search
// keystroke until its results are painted, and frame times while the games
// grid scrolls under real wheel steps (animation-frame times, mean and 95th
// percentile, with the distance the page really travelled).
//
// usage: node bench/views-bench.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { findChromium, serveFolder } from '../scripts/chromium.mjs';

const ui = resolve(import.meta.dirname, '..');
const TARGETS = { firstScreen: 150, keystroke: 16, frame: 1000 / 60 };
const RUNS = Number(process.env.KV_BENCH_RUNS ?? 5);

const out = mkdtempSync(join(tmpdir(), 'kv-views-bench-'));
await build({ configFile: join(ui, 'tests/browser/large/vite.config.ts'), build: { outDir: out }, logLevel: 'error' });
const server = serveFolder(out);
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/index.html`;
const browser = await chromium.launch({ executablePath: findChromium(), headless: true });

/** Marks the time when a selector first appears and its frame has been painted. */
function watchPaint() {
  window.__kvPaint = (selector) =>
    new Promise((resolve) => {
      const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0));
      if (document.querySelector(selector)) return done();
      const observer = new MutationObserver(() => {
        if (!document.querySelector(selector)) return;
        observer.disconnect();
        done();
      });
      observer.observe(document, { childList: true, subtree: true });
    });
  window.__kvFirst = window.__kvPaint('.rows .poster');
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const WHEEL_STEPS = 240;
const WHEEL_PX = 100;

/**
 * Turns the wheel over the games grid, one notch after the other as fast as
 * the page takes them, and records every animation frame meanwhile. Returns
 * the frame times and the distance the page moved once the last step settled.
 */
async function wheelScroll(page) {
  await page.mouse.move(640, 480);
  const start = await page.evaluate(() => {
    const stamps = [];
    window.__kvFrames = { stamps, on: true };
    const step = (t) => {
      stamps.push(t);
      if (window.__kvFrames.on) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    return scrollY;
  });
  for (let i = 0; i < WHEEL_STEPS; i += 1) await page.mouse.wheel(0, WHEEL_PX);
  // The last notches' smooth scrolling ends when the offset stops changing.
  await page.waitForFunction(
    () =>
      new Promise((resolve) => {
        const before = scrollY;
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(scrollY === before)));
      }),
    null,
    { polling: 100, timeout: 60_000 },
  );
  return page.evaluate((from) => {
    window.__kvFrames.on = false;
    const { stamps } = window.__kvFrames;
    const bottom = document.documentElement.scrollHeight - innerHeight;
    return { frames: stamps.slice(1).map((s, i) => s - stamps[i]), distance: scrollY - from, bottom: scrollY >= bottom - 1 };
  }, start);
}
const results = {};
try {
  const first = [];
  const keys = [];
  let frames = [];
  const travelled = [];
  for (let run = 0; run < RUNS; run += 1) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'fr-FR' });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.log('page error:', String(e)));
    page.on('crash', () => console.log('page crashed'));
    await page.addInitScript(watchPaint);
    await page.goto(`${base}?lang=fr#/`);
    first.push(await page.evaluate(async () => (await window.__kvFirst) - window.__kvStart.bootstrapAt));

    await page.click('[data-section="games"]');
    await page.waitForSelector('.grid a.poster');
    await page.focus('.search__input');
    for (const key of 'lanterne brumes') {
      // From the key's event time to the results laid out (React renders the
      // route change synchronously inside the input event).
      await page.evaluate(() => {
        const watch = { start: 0, done: null };
        window.__kvKey = watch;
        addEventListener('keydown', (e) => (watch.start = e.timeStamp), { capture: true, once: true });
        document.addEventListener(
          'input',
          () =>
            setTimeout(() => {
              void document.body.offsetHeight;
              watch.done = performance.now() - watch.start;
            }, 0),
          { once: true },
        );
      });
      await page.keyboard.press(key === ' ' ? 'Space' : key);
      await page.waitForFunction(() => window.__kvKey.done !== null);
      keys.push(await page.evaluate(() => window.__kvKey.done));
    }

    await page.evaluate(() => (location.hash = '#/games'));
    await page.waitForFunction(() => document.querySelectorAll('.grid a.poster').length > 0 && !location.hash.includes('q='));
    const scrolled = await wheelScroll(page);
    travelled.push(scrolled);
    const times = scrolled.frames;
    frames = frames.concat(times);
    await context.close();
  }
  const sorted = [...frames].sort((a, b) => a - b);
  results['first screen from the bootstrap (ms)'] = [median(first), TARGETS.firstScreen];
  results['search keystroke to laid-out results (ms)'] = [median(keys), TARGETS.keystroke];
  results['grid scroll, mean frame (ms)'] = [frames.reduce((a, b) => a + b, 0) / frames.length, TARGETS.frame * 1.05];
  results['grid scroll, 95th percentile frame (ms)'] = [sorted[Math.floor(sorted.length * 0.95)], TARGETS.frame * 1.5];
  const asked = WHEEL_STEPS * WHEEL_PX;
  console.log(
    `grid scroll: ${WHEEL_STEPS} wheel steps of ${WHEEL_PX} px per run, the page moved ${travelled.map((d) => Math.round(d.distance)).join(', ')} px of ${asked}; ` +
      `${frames.length} frames, ${frames.filter((f) => f > 2 * TARGETS.frame).length} over ${(2 * TARGETS.frame).toFixed(1)} ms`,
  );
  // A run that did not really scroll measured a page at rest.
  if (travelled.some((d) => d.distance < asked * 0.9 && !d.bottom)) {
    console.log('grid scroll: the page did not follow the wheel; the frame figures do not count');
    process.exitCode = 1;
  }
} catch (error) {
  console.log('benchmark failed:', error);
  process.exitCode = 1;
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}

let over = 0;
for (const [name, [value, target]] of Object.entries(results)) {
  const ok = value < target;
  if (!ok) over += 1;
  console.log(`${name.padEnd(44)} ${value.toFixed(2).padStart(8)} ms  (target < ${target.toFixed(1)} ms: ${(value / target).toFixed(2)} of it${ok ? '' : ', OVER'})`);
}
process.exit(over || process.exitCode ? 1 : 0);
