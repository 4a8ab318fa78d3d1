// The whole page on the simulation, with the large catalogue grown to 5,000
// games, and the time at which the start-up snapshot arrived.
import '../../../src/style/index.css';
import { useIpcAdapter } from '../../../src/core/bridge';
import type { IpcAdapter } from '../../../src/core/ipc';
import { mount } from '../../../src/mount';
import type { DemoDataModule } from '../../../src/sim/context';
import * as DemoData from '../../../src/sim/data';
import { createMockIpc } from '../../../src/sim/mock';

export const LARGE_GAMES = 5000;

const data: DemoDataModule = {
  ...DemoData,
  buildCatalog(_scenario, now, rng) {
    const built = DemoData.buildCatalog('large', now, rng);
    const base = built.catalog.games;
    const games = [...base];
    for (let k = 1; games.length < LARGE_GAMES; k += 1) {
      for (const g of base) {
        if (games.length >= LARGE_GAMES) break;
        games.push({
          ...g,
          id: `${g.id.slice(0, 40)}-${k}`,
          title: { fr: `${g.title.fr} ${k}`, en: g.title.en ? `${g.title.en} ${k}` : null },
          position: g.position + k,
        });
      }
    }
    return { ...built, catalog: { ...built.catalog, games } };
  },
};

declare global {
  interface Window {
    __kvStart?: { bootstrapAt: number | null };
  }
}

const mock = createMockIpc({ loadData: async () => data, backgroundSync: false });
window.__kvStart = { bootstrapAt: null };
const adapter: IpcAdapter = {
  kind: mock.kind,
  listen: (event, handler, options) => mock.listen(event, handler, options),
  async invoke(command, args) {
    const reply = await mock.invoke(command, args);
    if (command === 'bootstrap' && window.__kvStart) window.__kvStart.bootstrapAt = performance.now();
    return reply;
  },
};
Object.defineProperty(adapter, 'controls', { value: mock.controls });
useIpcAdapter(adapter);
void mount();
