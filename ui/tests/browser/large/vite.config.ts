// Builds the page on a simulation of 5,000 games, for the browser tests and benchmarks.
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

export default defineConfig({
  root: import.meta.dirname,
  base: './',
  plugins: [react()],
  logLevel: 'warn',
  build: { emptyOutDir: true, assetsInlineLimit: 0, target: 'es2022' },
});
