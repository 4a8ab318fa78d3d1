// Runs the page's browser tests in Debian's chromium: the frame on the built
// page and the shared elements on their gallery page. Screenshots go to the
// artifacts folder.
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
import { suite as community } from './community.browser.mjs';
import { suite as lounge } from './lounge.browser.mjs';
import { suite as settings } from './settings.browser.mjs';

const ui = resolve(import.meta.dirname, '..', '..');
const dist = resolve(process.argv[2] ?? join(ui, 'dist'));
const artifacts = resolve(process.argv[3] ?? join(ui, '..', 'build', 'ui-screenshots'));
mkdirSync(artifacts, { recursive: true });

const galleryOut = join(artifacts, 'gallery');
await build({ configFile: join(import.meta.dirname, 'gallery', 'vite.config.ts'), build: { outDir: galleryOut }, logLevel: 'warn' });

const largeOut = join(artifacts, 'large');
await build({ configFile: join(import.meta.dirname, 'large', 'vite.config.ts'), build: { outDir: largeOut }, logLevel: 'warn' });
const largeServer = serveFolder(largeOut);
await new Promise((r) => largeServer.listen(0, '127.0.0.1', r));
const large = `http://127.0.0.1:${largeServer.address().port}/index.html`;

const pageEnv = await startBrowser(dist);
const galleryEnv = await startBrowser(galleryOut);
const filter = process.env.KV_BROWSER_FILTER ?? '';
const pick = (suite) => ({ ...suite, cases: suite.cases.filter((c) => `${suite.name} › ${c.name}`.includes(filter)) });
let result;
try {
  const a = await runSuites({ ...pageEnv, large, artifacts }, [pick(frame), pick(views), pick(settings), pick(community), pick(lounge)]);
  const b = await runSuites({ ...galleryEnv, gallery: galleryEnv.base, artifacts }, [pick(elements)]);
  result = { passed: a.passed + b.passed, failed: a.failed + b.failed };
} finally {
  await pageEnv.close();
  await galleryEnv.close();
  largeServer.close();
}
console.log(`screenshots in ${artifacts}`);
console.log(`${result.passed} passed, ${result.failed} failed`);
process.exit(result.failed > 0 || result.passed === 0 ? 1 : 0);
