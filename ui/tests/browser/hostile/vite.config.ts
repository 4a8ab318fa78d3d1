// Builds the page with the simulation's texts grown to 100 KiB.
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

export default defineConfig({
  root: import.meta.dirname,
  base: './',
  plugins: [react()],
  logLevel: 'warn',
  build: { emptyOutDir: true, assetsInlineLimit: 0, target: 'es2022' },
});
