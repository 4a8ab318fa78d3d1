// Runs the page's unit tests and prints plain counts that CI reads:
// "N passed, N failed". Exits non-zero when a test fails or none ran.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const ui = join(import.meta.dirname, '..');
const dir = mkdtempSync(join(tmpdir(), 'kv-vitest-'));
const report = join(dir, 'report.json');
const vitest = join(ui, 'node_modules', 'vitest', 'vitest.mjs');
const run = spawnSync(
  process.execPath,
  [vitest, 'run', '--reporter=dot', '--reporter=json', `--outputFile.json=${report}`, ...process.argv.slice(2)],
  { cwd: ui, encoding: 'utf8', env: { ...process.env, NO_COLOR: '1', FORCE_COLOR: '0' } },
);
const plain = (s) => (s ?? '').replace(/\x1b\[[0-9;]*[A-Za-z]/g, '');
process.stdout.write(plain(run.stdout));
process.stderr.write(plain(run.stderr));

let passed = 0;
let failed = 0;
try {
  const result = JSON.parse(readFileSync(report, 'utf8'));
  passed = result.numPassedTests;
  failed = result.numFailedTests + (result.numRuntimeErrorTestSuites ?? 0);
  for (const file of result.testResults ?? []) {
    if (file.status === 'failed' && (file.assertionResults ?? []).length === 0) failed += 1;
    for (const test of file.assertionResults ?? []) {
      if (test.status === 'failed') console.log(`FAILED ${test.fullName}`);
    }
  }
} catch (error) {
  console.log(`vitest left no readable report: ${error.message}`);
  failed += 1;
} finally {
  rmSync(dir, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 || passed === 0 || run.status !== 0 ? 1 : 0);
