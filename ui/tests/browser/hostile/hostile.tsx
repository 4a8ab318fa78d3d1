// The whole page on the simulation with every text a service sends grown to
// 100 KiB: titles, names and descriptions made of many words or of one single
// word, as a catalogue, a news feed, a creator page, reviews and the lounge
// could send them. The page must wrap and clamp them all.
import '../../../src/style/index.css';
import { useIpcAdapter } from '../../../src/core/bridge';
import type { IpcAdapter } from '../../../src/core/ipc';
import type { LocalizedText } from '../../../src/core/types';
import { mount } from '../../../src/mount';
import type { DemoDataModule } from '../../../src/sim/context';
import * as DemoData from '../../../src/sim/data';
import { createMockIpc } from '../../../src/sim/mock';
import type { Text2 } from '../../../src/sim/types';

export const LONG = 100 * 1024;

/** Words up to 100 KiB: a text that wraps, and stays short only when clamped. */
export const manyWords = (word: string) => `${word} `.repeat(Math.ceil(LONG / (word.length + 1))).slice(0, LONG).trim();
/** One word of 100 KiB: a text that wraps only where a word may break anywhere. */
export const oneWord = (word: string) => word.replace(/\s+/g, '').repeat(Math.ceil(LONG / word.length)).slice(0, LONG);

/** Every other text is one long word; the others are many words. */
const grow = (text: string, k: number) => (k % 2 === 0 ? manyWords(text) : oneWord(text));
const grow2 = (text: Text2, k: number): Text2 => ({ fr: grow(text.fr, k), en: text.en === null ? null : grow(text.en, k) });
const growLocal = (text: LocalizedText, k: number): LocalizedText => ({ fr: grow(text.fr, k), en: text.en ? grow(text.en, k) : text.en });

const data: DemoDataModule = {
  ...DemoData,
  buildCatalog(scenario, now, rng) {
    const built = DemoData.buildCatalog(scenario, now, rng);
    const catalog = built.catalog;
    return {
      ...built,
      catalog: {
        ...catalog,
        categories: catalog.categories.map((c, k) => ({ ...c, name: growLocal(c.name, k) })),
        games: catalog.games.map((g, k) => ({
          ...g,
          title: growLocal(g.title, k),
          short_description: growLocal(g.short_description, k + 1),
          description: { fr: oneWord(g.description?.fr || g.id), en: oneWord(g.description?.en || g.id) },
          min_requirements: { fr: oneWord('Processeur'), en: null },
          age_rating: g.age_rating === null ? null : oneWord(g.age_rating),
          release: g.release ? { ...g.release, notes: { fr: `- ${oneWord('Correction')}\n- ${manyWords('phare')}`, en: null } } : null,
          creators: g.creators.map((c, j) => ({ ...c, name: grow(c.name, k + j) })),
        })),
      },
    };
  },
  DEMO_CREATORS: DemoData.DEMO_CREATORS.map((c, k) => ({
    ...c,
    name: grow(c.name, k + 1),
    realName: manyWords(c.realName ?? 'Camille Ferrand'),
    bio: { fr: oneWord(c.bio?.fr ?? c.slug), en: null },
  })),
  DEMO_NEWS: DemoData.DEMO_NEWS.map((n, k) => ({
    ...n,
    title: grow2(n.title, k),
    summary: n.summary ? grow2(n.summary, k + 1) : null,
    body: { fr: oneWord('Lumière'), en: oneWord('Light') },
    action: n.action.label ? { ...n.action, label: { fr: oneWord(n.action.label.fr), en: null } } : n.action,
  })),
  DEMO_REVIEWS: DemoData.DEMO_REVIEWS.map((r, k) => ({
    ...r,
    nickname: r.nickname === null ? null : grow(r.nickname, k + 1),
    body: grow(r.body, k + 1),
    reply: r.reply ? { ...r.reply, author: r.reply.author === null ? null : oneWord(r.reply.author), body: oneWord(r.reply.body) } : null,
  })),
  DEMO_TEMPLATES: DemoData.DEMO_TEMPLATES.map((t, k) => ({ ...t, text: grow2(t.text, k) })),
  DEMO_AUTHORS: DemoData.DEMO_AUTHORS.map((a) => oneWord(a)),
  DEMO_MESSAGES: DemoData.DEMO_MESSAGES.map((m) => ({ ...m, author: oneWord(m.author) })),
};

/** The library folder, a path with no blank, is the core's own long word. */
const LIBRARY = `/home/joueur/${oneWord('Bibliothèque')}`;

const withLongFolder = (reply: unknown): unknown => {
  if (!reply || typeof reply !== 'object') return reply;
  const value = reply as Record<string, unknown>;
  if ('library_dir' in value) return { ...value, library_dir: LIBRARY };
  if (value['settings'] && typeof value['settings'] === 'object') return { ...value, settings: withLongFolder(value['settings']) };
  return reply;
};

const mock = createMockIpc({ loadData: async () => data, backgroundSync: false });
const adapter: IpcAdapter = {
  kind: mock.kind,
  listen: (event, handler, options) => mock.listen(event, handler, options),
  async invoke(command, args) {
    const reply = await mock.invoke(command, args);
    return command === 'bootstrap' || command === 'get_settings' || command === 'get_storage_info' ? withLongFolder(reply) : reply;
  },
};
Object.defineProperty(adapter, 'controls', { value: mock.controls });
useIpcAdapter(adapter);
void mount();
