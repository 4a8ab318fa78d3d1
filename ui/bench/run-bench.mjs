// The page benchmarks, in Debian's chromium: the catalogue sort and search
// keystrokes over 5,000 games (alone, and on the games screen's path), and the
// compressed size of the entry bundle.
//
// usage: node bench/run-bench.mjs [built page folder]   (run `npm run build` first)
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const ui = resolve(import.meta.dirname, '..');
const dist = resolve(process.argv[2] ?? join(ui, 'dist'));
const TARGETS = { sort: 8, keystroke: 4, entryKiB: 150 };

const build = spawnSync(process.execPath, [join(ui, 'node_modules/vite/bin/vite.js'), 'build', '-c', 'bench/vite.bench.config.ts'], {
  cwd: ui,
  stdio: 'inherit',
});
if (build.status !== 0) process.exit(1);

const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath, headless: true });
const page = await browser.newPage();
page.on('pageerror', (e) => console.log('page error:', String(e)));
await page.setContent('<!doctype html><title>bench</title>');
await page.addScriptTag({ content: readFileSync(join(ui, 'bench/dist/bench.js'), 'utf8'), type: 'module' });
await page.waitForFunction(() => typeof window.runBench === 'function');
const results = await page.evaluate(() => window.runBench());
await browser.close();

const entry = readdirSync(join(dist, 'assets')).find((name) => /^index-.*\.js$/.test(name));
const bytes = readFileSync(join(dist, 'assets', entry));
const brotli = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length / 1024;
const gzip = gzipSync(bytes, { level: 9 }).length / 1024;

let over = 0;
const line = (name, value, target, unit) => {
  const ok = target === undefined || value < target;
  if (!ok) over += 1;
  const goal = target === undefined ? '' : `  (target < ${target} ${unit}: ${(value / target).toFixed(2)} of it${ok ? '' : ', OVER'})`;
  console.log(`${name.padEnd(40)} ${value.toFixed(2).padStart(8)} ${unit}${goal}`);
};
for (const [name, value] of Object.entries(results)) {
  line(name, value, name.startsWith('sort') ? TARGETS.sort : ['search keystroke (ms)', 'search while typing, a keystroke (ms)'].includes(name) ? TARGETS.keystroke : undefined, 'ms');
}
line(`entry bundle ${entry}, brotli`, brotli, TARGETS.entryKiB, 'KiB');
line('entry bundle, gzip', gzip, TARGETS.entryKiB, 'KiB');
process.exit(over ? 1 : 0);
