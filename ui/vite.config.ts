import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The built page is served by the launcher from its embedded asset table;
// every reference is relative to the document.
export default defineConfig({
  base: './',
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: true },
    target: 'es2022',
    sourcemap: false,
    // One style sheet for the whole page, the document's own: the views add
    // no sheet of their own when they load.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (asset) =>
          asset.names.includes('style.css') ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
});
