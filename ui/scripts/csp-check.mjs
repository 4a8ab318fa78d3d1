// Loads the built page in Debian's chromium under the release content
// security policy and fails when the browser reports a violation, when the
// page does not mount, or when the policy is not in force.
//
// usage: node scripts/csp-check.mjs [dist folder]
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { findChromium, serveFolder } from './chromium.mjs';

export const RELEASE_CSP =
  "default-src 'self' ipc: http://ipc.localhost; script-src 'self'; style-src 'self'; " +
  "img-src 'self' data: kvasset: http://kvasset.localhost; font-src 'self' data:; " +
  "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

const dist = resolve(process.argv[2] ?? join(import.meta.dirname, '..', 'dist'));

const serve = (root) => serveFolder(root, (type) => (type.startsWith('text/html') ? { 'content-security-policy': RELEASE_CSP } : {}));

const RECORD_VIOLATIONS = () => {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
};

const FAILING_BRIDGE = () => {
  window.__logReports = [];
  window.__KORVENDIL__ = {
    invoke: (command, args) => {
      if (command === 'plugin:log|report') window.__logReports.push(args);
      return Promise.reject({ code: 'unknown', message: 'no launcher in this check' });
    },
    listen: () => Promise.resolve(1),
    unlisten: () => undefined,
  };
};

async function load(browser, url, scripts) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  for (const script of scripts) await page.addInitScript(script);
  // Every wait is for the page's state; the bound only names one that never ends.
  page.setDefaultTimeout(120_000);
  await page.goto(url, { waitUntil: 'networkidle' });
  await page.waitForFunction(() => document.getElementById('root')?.childElementCount > 0);
  await page.evaluate(() => document.fonts.ready);
  const result = await page.evaluate(() => ({
    violations: window.__violations,
    text: document.getElementById('root').textContent,
    fonts: [...document.fonts].filter((f) => f.status === 'loaded').length,
  }));
  const pageErrors = [...errors];
  // The policy must be in force: an inline script is refused (an allowed one
  // would have run as it was added) and the refusal is reported.
  const before = result.violations.length;
  const ran = await page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.head.append(s);
    return window.__inlineRan === true;
  });
  const reported = ran
    ? 0
    : await page
        .waitForFunction((n) => window.__violations.length > n, before, { timeout: 30_000 })
        .then(() => 1, () => 0);
  // The page's own listener logs the refusal through the launcher; wait for it
  // (a report that never comes is named by the log check below).
  const hasBridge = await page.evaluate(() => Array.isArray(window.__logReports));
  const logged = hasBridge
    ? await page
        .waitForFunction(() => window.__logReports.some((r) => r.kind === 'policy-violation'), null, { timeout: 30_000 })
        .then(
          () => page.evaluate(() => window.__logReports),
          () => page.evaluate(() => window.__logReports),
        )
    : null;
  const probe = { ran, reported, logged };
  await page.close();
  return { ...result, errors: pageErrors, probe };
}

// Inside the launcher the page writes the refusal to the launcher's log: the
// directive and the blocked address's origin, nothing more.
function logProblems(reports) {
  const inline = { kind: 'policy-violation', directive: 'script-src-elem', origin: 'inline' };
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const problems = [];
  if (!reports.some((r) => same(r, inline))) problems.push(`the refused inline script was not logged: ${JSON.stringify(reports)}`);
  const keys = { 'policy-violation': '["kind","directive","origin"]', 'first-screen': '["kind"]' };
  for (const r of reports)
    if (JSON.stringify(Object.keys(r)) !== keys[r.kind]) problems.push(`log report with more than it should hold: ${JSON.stringify(r)}`);
  return problems;
}

const executablePath = findChromium();
if (!executablePath) {
  console.log('csp-check: chromium not found; install it with apt-get install chromium');
  process.exit(1);
}

const server = serve(dist);
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const { port } = server.address();
const browser = await chromium.launch({ executablePath, headless: true });
let failed = 0;
try {
  const cases = [
    ['simulation (no launcher bridge)', [RECORD_VIOLATIONS]],
    ['launcher bridge', [RECORD_VIOLATIONS, FAILING_BRIDGE]],
  ];
  for (const [name, scripts] of cases) {
    const r = await load(browser, `http://127.0.0.1:${port}/index.html`, scripts);
    const problems = [
      ...r.violations.map((v) => `violation: ${v}`),
      ...r.errors.filter((e) => /Content Security Policy|Refused to/i.test(e)).map((e) => `console: ${e}`),
      ...(r.probe.ran ? ['an inline script ran: the policy is not in force'] : []),
      ...(r.probe.reported === 0 ? ['a refused inline script was not reported'] : []),
      ...(r.probe.logged ? logProblems(r.probe.logged) : []),
    ];
    if (problems.length) {
      failed += 1;
      console.log(`FAIL ${name}\n  ${problems.join('\n  ')}`);
    } else console.log(`ok   ${name}: mounted (${r.text.slice(0, 40)}), ${r.fonts} fonts loaded, no violation`);
  }
} finally {
  await browser.close();
  server.close();
}
console.log(`${2 - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
