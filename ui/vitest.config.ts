import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// No test passes by being quick: the tests wait for the state they need (fake
// clocks, settled promises), never for time. A per-test bound of a few seconds
// only measured how busy the machine was, and a test cut short inside React's
// act() left the rest of its file rendering nothing; the bound here is only
// there to name a test that truly hangs.
const HANG_MS = 120_000;

export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx', 'src/**/*.test.ts', 'src/**/*.test.tsx'],
    restoreMocks: true,
    testTimeout: HANG_MS,
    hookTimeout: HANG_MS,
  },
});
