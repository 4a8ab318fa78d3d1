// Checks a built page against the launcher's asset table: exactly these files,
// each under /assets/ with an 8-character content hash; the document loading
// only the entry module and the style sheet; the entry loading the views and
// the controller module at mount, never with itself; and the embedding step
// (scripts/embed_page.mjs) giving one record for each of these files and no other.
//
// usage: node scripts/check-assets.mjs <built page folder>
// Prints what differs and exits 1 when the build does not match.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve, sep } from 'node:path';

const HASH = '[A-Za-z0-9_-]{8}';
const named = (stem, extension) => ({ name: `${stem}.${extension}`, pattern: new RegExp(`^/assets/${stem}-${HASH}\\.${extension}$`) });

/** The page's files, in the asset table's order. */
export const ASSET_TABLE = [
  { name: 'index.html', pattern: /^\/index\.html$/ },
  named('index', 'js'),
  named('index', 'css'),
  named('App', 'js'),
  named('gamepad', 'js'),
  named('community', 'js'),
  named('shell', 'js'),
  named('mock', 'js'),
  named('data', 'js'),
  named('MockPanel', 'js'),
  named('inter-latin-wght-normal', 'woff2'),
  named('inter-latin-ext-wght-normal', 'woff2'),
  named('chakra-petch-latin-500-normal', 'woff2'),
  named('chakra-petch-latin-600-normal', 'woff2'),
  named('chakra-petch-latin-700-normal', 'woff2'),
  named('chakra-petch-latin-ext-600-normal', 'woff2'),
  named('korvendil-logo-fond-sombre-600', 'webp'),
];

function pagePaths(folder) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else out.push('/' + relative(folder, full).split(sep).join('/'));
    }
  };
  walk(folder);
  return out;
}

/** The paths of the records that the embedding step writes for `folder`. */
function embeddedPaths(folder) {
  const dir = mkdtempSync(join(tmpdir(), 'kv-embed-'));
  try {
    const out = join(dir, 'page.cpp');
    const script = resolve(import.meta.dirname, '..', '..', 'scripts', 'embed_page.mjs');
    const run = spawnSync(process.execPath, [script, 'page', folder, out, 'check::page_assets'], { encoding: 'utf8' });
    if (run.status !== 0) return { error: `embed_page.mjs failed: ${run.stderr.trim()}` };
    const text = readFileSync(out, 'utf8');
    return { paths: [...text.matchAll(/^ {8}\{"(\/[^"]*)", "/gm)].map((m) => m[1]) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Every way the built page in `folder` differs from the asset table; empty when it matches. */
export function assetProblems(folder) {
  const problems = [];
  const paths = pagePaths(folder);
  const byName = new Map();
  for (const entry of ASSET_TABLE) {
    const matches = paths.filter((p) => entry.pattern.test(p));
    if (matches.length !== 1) problems.push(`${entry.name}: ${matches.length} files (${matches.join(', ') || 'none'}), one expected`);
    byName.set(entry.name, matches[0]);
  }
  for (const path of paths) {
    if (!ASSET_TABLE.some((entry) => entry.pattern.test(path))) problems.push(`${path}: not in the asset table`);
  }

  const html = readFileSync(join(folder, 'index.html'), 'utf8');
  const references = [...html.matchAll(/<(script|link)\b[^>]*>/g)].map((m) => m[0]);
  const entryJs = byName.get('index.js') ?? '';
  const entryCss = byName.get('index.css') ?? '';
  const wanted = [
    `<script type="module" crossorigin src=".${entryJs}">`,
    `<link rel="stylesheet" crossorigin href=".${entryCss}">`,
  ];
  if (references.length !== 2 || references[0] !== wanted[0] || references[1] !== wanted[1]) {
    problems.push(`index.html loads ${references.join(' ') || 'nothing'}; expected the entry module and the style sheet only`);
  }

  if (entryJs) {
    const entry = readFileSync(join(folder, entryJs), 'utf8');
    const statics = [...entry.matchAll(/(?:\bfrom\s*|\bimport\s*)["'](\.\/[^"']+)["']/g)].map((m) => m[1]);
    if (statics.length > 0) problems.push(`the entry module imports ${statics.join(', ')} with itself`);
    for (const name of ['App.js', 'gamepad.js']) {
      const file = (byName.get(name) ?? '').replace('/assets/', '');
      const loaded = file && new RegExp(`\\bimport\\(\\s*[\`"']\\./${file.replace(/[.-]/g, '\\$&')}[\`"']\\s*\\)`).test(entry);
      if (!loaded) problems.push(`the entry module does not load ${name} at mount (no import() of it)`);
    }
  }

  const embedded = embeddedPaths(folder);
  if (embedded.error) problems.push(embedded.error);
  else if (embedded.paths.join('\n') !== paths.join('\n')) {
    problems.push(`the embedded table lists ${embedded.paths.length} records, the page has ${paths.length} files`);
  }
  return problems;
}

if (process.argv[1] && resolve(process.argv[1]) === resolve(import.meta.filename)) {
  const folder = resolve(process.argv[2] ?? join(import.meta.dirname, '..', 'dist'));
  const problems = assetProblems(folder);
  for (const problem of problems) console.log(`asset table: ${problem}`);
  if (problems.length > 0) process.exit(1);
  console.log(`asset table: ${ASSET_TABLE.length} files, as listed`);
}
