// Runs the page's browser tests in Debian's chromium: the frame on the built
// page, the page on its test simulations (5,000 games; texts of 100 KiB) and
// the shared elements on their gallery page. Screenshots go to the artifacts
// folder.
//
// usage: node tests/browser/run.mjs <built page folder> <artifacts folder>
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import { suite as elements } from './elements.browser.mjs';
import { suite as frame } from './frame.browser.mjs';
import { serveFolder } from '../../scripts/chromium.mjs';
import { runSuites, startBrowser } from './harness.mjs';
import { suite as views } from './views.browser.mjs';
import { suite as looks } from './looks.browser.mjs';
import { suite as texts } from './texts.browser.mjs';
import { suite as community } from './community.browser.mjs';
import { suite as lounge } from './lounge.browser.mjs';
import { suite as settings } from './settings.browser.mjs';

const ui = resolve(import.meta.dirname, '..', '..');
const dist = resolve(process.argv[2] ?? join(ui, 'dist'));
const artifacts = resolve(process.argv[3] ?? join(ui, '..', 'build', 'ui-screenshots'));
mkdirSync(artifacts, { recursive: true });

const galleryOut = join(artifacts, 'gallery');
await build({ configFile: join(import.meta.dirname, 'gallery', 'vite.config.ts'), build: { outDir: galleryOut }, logLevel: 'warn' });

/** Builds one of the test pages (the page on another simulation) and serves it on loopback. */
async function testPage(name) {
  const out = join(artifacts, name);
  await build({ configFile: join(import.meta.dirname, name, 'vite.config.ts'), build: { outDir: out }, logLevel: 'warn' });
  const server = serveFolder(out);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, url: `http://127.0.0.1:${server.address().port}/index.html` };
}
const large = await testPage('large');
const hostile = await testPage('hostile');

const pageEnv = await startBrowser(dist);
const galleryEnv = await startBrowser(galleryOut);
const filter = process.env.KV_BROWSER_FILTER ?? '';
const pick = (suite) => ({ ...suite, cases: suite.cases.filter((c) => `${suite.name} › ${c.name}`.includes(filter)) });
let result;
try {
  const a = await runSuites({ ...pageEnv, large: large.url, hostile: hostile.url, artifacts }, [
    pick(frame),
    pick(views),
    pick(looks),
    pick(texts),
    pick(settings),
    pick(community),
    pick(lounge),
  ]);
  const b = await runSuites({ ...galleryEnv, gallery: galleryEnv.base, artifacts }, [pick(elements)]);
  result = { passed: a.passed + b.passed, failed: a.failed + b.failed };
} finally {
  await pageEnv.close();
  await galleryEnv.close();
  large.server.close();
  hostile.server.close();
}
console.log(`screenshots in ${artifacts}`);
console.log(`${result.passed} passed, ${result.failed} failed`);
process.exit(result.failed > 0 || result.passed === 0 ? 1 : 0);
