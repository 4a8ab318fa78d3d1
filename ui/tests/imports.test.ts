import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { importCycles, importEdges, importsOf, type ImportEdge } from './importGraph';

const src = join(__dirname, '../src');
const edges = importEdges(src);
const loadedTogether = (edge: ImportEdge) => edge.kind === 'static';

describe('the page modules', () => {
  it('load without an import cycle', () => {
    expect(importCycles(edges.filter(loadedTogether))).toEqual([]);
  });

  it('keep the page core layered, types included', () => {
    const core = edges.filter((e) => e.from.startsWith('core/') && e.to.startsWith('core/') && e.kind !== 'dynamic');
    expect(core.length).toBeGreaterThan(20);
    expect(importCycles(core)).toEqual([]);
  });
});

describe('the import graph', () => {
  it('tells loaded, later and type-only imports apart', () => {
    const text = [
      "import { a } from './a';",
      "import type { B } from './b';",
      "import { type C } from './c';",
      "export { d } from './d';",
      "export type { E } from './e';",
      "import 'react';",
      "const f = () => import('./f');",
      "let g: typeof import('./g').G;",
    ].join('\n');
    expect(importsOf('x.ts', text)).toEqual([
      { specifier: './a', kind: 'static' },
      { specifier: './b', kind: 'type' },
      { specifier: './c', kind: 'static' },
      { specifier: './d', kind: 'static' },
      { specifier: './e', kind: 'type' },
      { specifier: './f', kind: 'dynamic' },
      { specifier: './g', kind: 'type' },
    ]);
  });

  it('finds each cycle once, as a closed path', () => {
    const edge = (from: string, to: string): ImportEdge => ({ from, to, kind: 'static' });
    const graph = [edge('p', 'a'), edge('a', 't'), edge('t', 'a'), edge('a', 'p'), edge('x', 'y'), edge('z', 'z')];
    expect(importCycles(graph)).toEqual(['a → t → a', 'z → z']);
  });
});
