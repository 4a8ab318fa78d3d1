import { defineConfig } from 'vite';

export default defineConfig({
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: {
    outDir: 'bench/dist',
    emptyOutDir: true,
    lib: { entry: 'bench/bench.ts', formats: ['es'], fileName: () => 'bench.js' },
    target: 'es2022',
  },
  logLevel: 'warn',
});
