// The demo catalogue: categories, games and installed games. All of it is
// fictional and exists only for the simulation.

import type { Art } from './pictures';
import type { Text2 } from './types';

export interface DemoCategory {
  id: number;
  slug: string;
  name: Text2;
  position: number;
}

export interface DemoRelease {
  version: string;
  revision: number;
  sizeMiB: number;
  unpackedMiB: number;
  ageDays: number;
  notes: Text2 | null;
}

export interface DemoGame {
  id: string;
  title: Text2;
  short: Text2;
  description: Text2 | null;
  categories: number[];
  art: Art;
  poster: boolean;
  banner: boolean;
  screenshots: number;
  trailer: string | null;
  players: { min: number; max: number } | null;
  controller: 'full' | 'partial' | 'none' | null;
  age: string | null;
  minRequirements: Text2 | null;
  releaseDays: number | null;
  publishedDays: number;
  updatedDays: number;
  position: number;
  release: DemoRelease | null;
  creators: { slug: string; main: boolean }[];
  credit: 'developed_by' | 'created_by' | 'game_by';
}

export interface DemoInstall {
  gameId: string;
  version: string;
  revision: number;
  sizeMiB: number;
  installedDays: number;
  playedDays: number | null;
}

export const DEMO_CATEGORIES: readonly DemoCategory[] = [
  { id: 1, slug: 'aventure', name: { fr: 'Aventure', en: 'Adventure' }, position: 1 },
  { id: 2, slug: 'action', name: { fr: 'Action', en: 'Action' }, position: 2 },
  { id: 3, slug: 'reflexion', name: { fr: 'Réflexion', en: 'Puzzle' }, position: 3 },
  { id: 4, slug: 'plateforme', name: { fr: 'Plateforme', en: 'Platformer' }, position: 4 },
  { id: 5, slug: 'course', name: { fr: 'Course', en: 'Racing' }, position: 5 },
  { id: 6, slug: 'strategie', name: { fr: 'Stratégie', en: 'Strategy' }, position: 6 },
  { id: 7, slug: 'cooperation', name: { fr: 'Coopération', en: 'Co-op' }, position: 7 },
  { id: 8, slug: 'contemplatif', name: { fr: 'Contemplatif', en: null }, position: 8 },
];

export const FEATURED_GAME_ID = 'lanterne-des-brumes';

export const DEMO_GAMES: readonly DemoGame[] = [
  {
    id: 'lanterne-des-brumes',
    title: { fr: 'La Lanterne des brumes', en: 'The Mist Lantern' },
    short: { fr: 'Guidez une lanterne vivante à travers un archipel noyé de brume.', en: 'Guide a living lantern across a fog-drowned archipelago.' },
    description: {
      fr: 'Une petite lanterne se réveille au bord de la mer.\n\nRallumez les phares des îles, apprivoisez les courants et découvrez ce qui a éteint la côte.',
      en: 'A small lantern wakes up by the sea.\n\nRelight the lighthouses of the islands, tame the currents and find out what put the coast to sleep.',
    },
    categories: [1, 8],
    art: { scene: 'sea', palette: 6, lettering: 'serif' },
    poster: true,
    banner: true,
    screenshots: 4,
    trailer: 'https://www.youtube.com/watch?v=kvDemoLant1',
    players: { min: 1, max: 1 },
    controller: 'full',
    age: 'PEGI 7',
    minRequirements: { fr: 'Processeur double cœur, 4 Go de mémoire, carte graphique compatible Vulkan.', en: 'Dual-core processor, 4 GB of memory, Vulkan-capable graphics.' },
    releaseDays: 20,
    publishedDays: 12,
    updatedDays: 3,
    position: 1,
    release: { version: '1.4.0', revision: 7, sizeMiB: 820, unpackedMiB: 1650, ageDays: 3, notes: { fr: 'Nouveau phare au nord.\nCorrections de la caméra.', en: 'New lighthouse up north.\nCamera fixes.' } },
    creators: [{ slug: 'atelier-halbran', main: true }, { slug: 'pixelotte', main: false }],
    credit: 'developed_by',
  },
  {
    id: 'orbite-cassee',
    title: { fr: 'Orbite cassée', en: 'Broken Orbit' },
    short: { fr: 'Réparez une station spatiale en perdition, module après module.', en: 'Fix a failing space station, one module at a time.' },
    description: { fr: 'Chaque orbite rapproche la station de la planète. Soudez, recâblez, improvisez.', en: 'Every orbit brings the station closer to the planet. Weld, rewire, improvise.' },
    categories: [2, 6],
    art: { scene: 'space', palette: 1, lettering: 'neon' },
    poster: true,
    banner: true,
    screenshots: 3,
    trailer: null,
    players: { min: 1, max: 4 },
    controller: 'partial',
    age: 'PEGI 12',
    minRequirements: null,
    releaseDays: 300,
    publishedDays: 280,
    updatedDays: 6,
    position: 2,
    release: { version: '2.3.0', revision: 12, sizeMiB: 2300, unpackedMiB: 4100, ageDays: 6, notes: { fr: 'Mode coopération à quatre.', en: 'Four-player co-op mode.' } },
    creators: [{ slug: 'studio-nordet', main: true }],
    credit: 'developed_by',
  },
  {
    id: 'jardin-de-verre',
    title: { fr: 'Jardin de verre', en: null },
    short: { fr: 'Cultivez des fleurs de cristal qui chantent quand le vent passe.', en: null },
    description: { fr: 'Un jeu lent, sans score ni chrono, pour composer un jardin sonore.', en: null },
    categories: [8, 3],
    art: { scene: 'garden', palette: 2, lettering: 'round' },
    poster: true,
    banner: true,
    screenshots: 2,
    trailer: null,
    players: { min: 1, max: 1 },
    controller: 'none',
    age: 'PEGI 3',
    minRequirements: { fr: 'Processeur 2 GHz, 2 Go de mémoire.', en: null },
    releaseDays: 5,
    publishedDays: 4,
    updatedDays: 4,
    position: 3,
    release: { version: '1.0.0', revision: 1, sizeMiB: 140, unpackedMiB: 310, ageDays: 4, notes: null },
    creators: [{ slug: 'pixelotte', main: true }],
    credit: 'created_by',
  },
  {
    id: 'tour-de-sel',
    title: { fr: 'La Tour de sel', en: 'Salt Tower' },
    short: { fr: 'Grimpez une tour qui fond sous la pluie.', en: 'Climb a tower that melts in the rain.' },
    description: { fr: 'Sautez, accrochez-vous, ne regardez pas en bas.', en: 'Jump, hang on, do not look down.' },
    categories: [4, 2],
    art: { scene: 'tower', palette: 3, lettering: 'block' },
    poster: true,
    banner: true,
    screenshots: 3,
    trailer: 'https://vimeo.com/000000001',
    players: { min: 1, max: 2 },
    controller: 'full',
    age: 'PEGI 7',
    minRequirements: null,
    releaseDays: 400,
    publishedDays: 390,
    updatedDays: 60,
    position: 4,
    release: { version: '1.2.1', revision: 3, sizeMiB: 600, unpackedMiB: 1200, ageDays: 60, notes: { fr: 'Correctif de sauvegarde.', en: 'Save fix.' } },
    creators: [{ slug: 'collectif-brique-rouge', main: true }],
    credit: 'game_by',
  },
  {
    id: 'patinoire-royale',
    title: { fr: 'Patinoire royale', en: 'Royal Rink' },
    short: { fr: 'Course sur glace à quatre dans un palais gelé.', en: 'Four-player ice racing in a frozen palace.' },
    description: null,
    categories: [5, 7],
    art: { scene: 'rink', palette: 9, lettering: 'chrome' },
    poster: false,
    banner: true,
    screenshots: 2,
    trailer: null,
    players: { min: 1, max: 4 },
    controller: 'full',
    age: 'PEGI 3',
    minRequirements: null,
    releaseDays: 90,
    publishedDays: 85,
    updatedDays: 30,
    position: 5,
    release: { version: '0.9.2', revision: 5, sizeMiB: 450, unpackedMiB: 900, ageDays: 30, notes: null },
    creators: [{ slug: 'studio-nordet', main: true }, { slug: 'tomas-verdier', main: false }],
    credit: 'developed_by',
  },
  {
    id: 'duel-a-midi',
    title: { fr: 'Duel à midi', en: 'High Noon Duel' },
    short: { fr: 'Deux cow-boys pixelisés, un seul bouton, aucune pitié.', en: 'Two pixel cowboys, one button, no mercy.' },
    description: { fr: 'Le plus rapide gagne. Le plus malin aussi.', en: 'The fastest wins. So does the smartest.' },
    categories: [2],
    art: { scene: 'duel', palette: 5, lettering: 'mono' },
    poster: true,
    banner: false,
    screenshots: 1,
    trailer: null,
    players: { min: 2, max: 2 },
    controller: 'full',
    age: 'PEGI 12',
    minRequirements: null,
    releaseDays: 700,
    publishedDays: 650,
    updatedDays: 200,
    position: 6,
    release: { version: '1.0.3', revision: 4, sizeMiB: 60, unpackedMiB: 110, ageDays: 200, notes: null },
    creators: [{ slug: 'tomas-verdier', main: true }],
    credit: 'created_by',
  },
  {
    id: 'carreaux-perdus',
    title: { fr: 'Carreaux perdus', en: 'Lost Tiles' },
    short: { fr: 'Remettez en place les mosaïques d’une villa oubliée.', en: 'Put the mosaics of a forgotten villa back together.' },
    description: { fr: 'Cent vingt énigmes de carreaux, de la cuisine aux thermes.', en: 'A hundred and twenty tile puzzles, from the kitchen to the baths.' },
    categories: [3],
    art: { scene: 'tiles', palette: 8, lettering: 'serif' },
    poster: true,
    banner: true,
    screenshots: 0,
    trailer: null,
    players: { min: 1, max: 1 },
    controller: 'partial',
    age: 'PEGI 3',
    minRequirements: null,
    releaseDays: 150,
    publishedDays: 140,
    updatedDays: 140,
    position: 7,
    release: { version: '1.1.0', revision: 2, sizeMiB: 95, unpackedMiB: 180, ageDays: 140, notes: null },
    creators: [{ slug: 'atelier-halbran', main: true }],
    credit: 'game_by',
  },
  {
    id: 'chateau-bancal',
    title: { fr: 'Le Château bancal', en: 'The Wobbly Castle' },
    short: { fr: 'Bâtissez un château qui tient debout… presque.', en: 'Build a castle that stands up… almost.' },
    description: { fr: 'Gérez les maçons, les marées et les caprices de la reine.', en: 'Manage the masons, the tides and the whims of the queen.' },
    categories: [6, 7],
    art: { scene: 'castle', palette: 10, lettering: 'chrome' },
    poster: true,
    banner: true,
    screenshots: 3,
    trailer: 'https://youtu.be/kvDemoChat2',
    players: { min: 1, max: 3 },
    controller: 'partial',
    age: 'PEGI 7',
    minRequirements: { fr: 'Processeur quadruple cœur, 8 Go de mémoire.', en: 'Quad-core processor, 8 GB of memory.' },
    releaseDays: 60,
    publishedDays: 55,
    updatedDays: 10,
    position: 8,
    release: { version: '1.3.0', revision: 6, sizeMiB: 1400, unpackedMiB: 2600, ageDays: 10, notes: { fr: 'Nouvelle campagne des marais.', en: 'New marsh campaign.' } },
    creators: [{ slug: 'collectif-brique-rouge', main: true }, { slug: 'atelier-halbran', main: false }],
    credit: 'developed_by',
  },
  {
    id: 'mer-d-encre',
    title: { fr: 'Mer d’encre', en: 'Ink Sea' },
    short: { fr: 'Bientôt : naviguez sur une mer dessinée à la plume.', en: 'Coming soon: sail a sea drawn in ink.' },
    description: { fr: 'Un voyage en bateau de papier, page après page.', en: 'A paper boat journey, page after page.' },
    categories: [1],
    art: { scene: 'sea', palette: 11, lettering: 'serif' },
    poster: true,
    banner: true,
    screenshots: 2,
    trailer: 'https://www.youtube.com/watch?v=kvDemoEncre',
    players: { min: 1, max: 1 },
    controller: 'full',
    age: null,
    minRequirements: null,
    releaseDays: null,
    publishedDays: 2,
    updatedDays: 2,
    position: 9,
    release: null,
    creators: [{ slug: 'pixelotte', main: true }],
    credit: 'created_by',
  },
  {
    id: 'briques-du-soir',
    title: { fr: 'Briques du soir', en: 'Evening Bricks' },
    short: { fr: 'Un casse-briques tranquille pour finir la journée.', en: null },
    description: { fr: 'Trois balles, un crépuscule, et la musique du vent.', en: null },
    categories: [3, 2],
    art: { scene: 'bricks', palette: 0, lettering: 'block' },
    poster: true,
    banner: true,
    screenshots: 2,
    trailer: null,
    players: { min: 1, max: 2 },
    controller: 'full',
    age: 'PEGI 3',
    minRequirements: null,
    releaseDays: 500,
    publishedDays: 480,
    updatedDays: 100,
    position: 10,
    release: { version: '1.5.2', revision: 9, sizeMiB: 40, unpackedMiB: 75, ageDays: 100, notes: null },
    creators: [{ slug: 'tomas-verdier', main: true }],
    credit: 'game_by',
  },
  {
    id: 'coucher-de-pixels',
    title: { fr: 'Coucher de pixels', en: 'Pixel Sunset' },
    short: { fr: 'Course rétro sur une route qui file vers le soleil.', en: 'Retro racing on a road that runs into the sun.' },
    description: { fr: 'Seize circuits, une radio pirate et zéro frein.', en: 'Sixteen tracks, a pirate radio and zero brakes.' },
    categories: [5],
    art: { scene: 'sunset', palette: 7, lettering: 'neon' },
    poster: true,
    banner: true,
    screenshots: 3,
    trailer: 'https://player.vimeo.com/video/000000002',
    players: { min: 1, max: 2 },
    controller: 'full',
    age: 'PEGI 3',
    minRequirements: null,
    releaseDays: 220,
    publishedDays: 210,
    updatedDays: 15,
    position: 11,
    release: { version: '3.0.1', revision: 15, sizeMiB: 310, unpackedMiB: 640, ageDays: 15, notes: { fr: 'Circuit de la corniche.', en: 'Cliff road track.' } },
    creators: [{ slug: 'studio-nordet', main: true }],
    credit: 'developed_by',
  },
  {
    id: 'forets-sonores',
    title: { fr: 'Forêts sonores', en: 'Sounding Woods' },
    short: { fr: 'Explorez à deux une forêt qui répond à vos voix.', en: 'Explore, as a pair, a forest that answers your voices.' },
    description: { fr: 'Chaque arbre garde une note. Ensemble, jouez la forêt.', en: 'Every tree keeps a note. Together, play the forest.' },
    categories: [7, 1],
    art: { scene: 'forest', palette: 2, lettering: 'round' },
    poster: true,
    banner: true,
    screenshots: 4,
    trailer: null,
    players: { min: 2, max: 2 },
    controller: 'full',
    age: 'PEGI 7',
    minRequirements: { fr: 'Processeur double cœur, 6 Go de mémoire, micro conseillé.', en: 'Dual-core processor, 6 GB of memory, a microphone helps.' },
    releaseDays: 35,
    publishedDays: 30,
    updatedDays: 8,
    position: 12,
    release: { version: '1.0.4', revision: 4, sizeMiB: 980, unpackedMiB: 1900, ageDays: 8, notes: null },
    creators: [{ slug: 'atelier-halbran', main: true }, { slug: 'collectif-brique-rouge', main: false }],
    credit: 'developed_by',
  },
];

/** Revoked revisions, per game. */
export const DEMO_REVOKED: Readonly<Record<string, readonly number[]>> = {
  'tour-de-sel': [3],
  'orbite-cassee': [10],
};

/** "vieux-phare" is no longer in the catalogue; "tour-de-sel" runs a revoked revision. */
export const DEMO_INSTALLS: readonly DemoInstall[] = [
  { gameId: 'lanterne-des-brumes', version: '1.4.0', revision: 7, sizeMiB: 1650, installedDays: 3, playedDays: 1 },
  { gameId: 'orbite-cassee', version: '2.2.0', revision: 11, sizeMiB: 3900, installedDays: 40, playedDays: 9 },
  { gameId: 'tour-de-sel', version: '1.2.1', revision: 3, sizeMiB: 1200, installedDays: 70, playedDays: null },
  { gameId: 'coucher-de-pixels', version: '3.0.1', revision: 15, sizeMiB: 640, installedDays: 15, playedDays: 0 },
  { gameId: 'vieux-phare', version: '0.8.0', revision: 2, sizeMiB: 220, installedDays: 400, playedDays: 120 },
];

const WORDS_A = [
  ['Petit', 'Little'], ['Grand', 'Great'], ['Dernier', 'Last'], ['Nouveau', 'New'], ['Vieux', 'Old'],
  ['Étrange', 'Strange'], ['Brave', 'Brave'], ['Rapide', 'Swift'], ['Secret', 'Secret'], ['Sauvage', 'Wild'],
] as const;
const WORDS_B = [
  ['Renard', 'Fox'], ['Royaume', 'Kingdom'], ['Voyage', 'Journey'], ['Robot', 'Robot'], ['Phare', 'Lighthouse'],
  ['Dragon', 'Dragon'], ['Verger', 'Orchard'], ['Sous-marin', 'Submarine'], ['Marché', 'Market'], ['Moulin', 'Mill'],
] as const;
const WORDS_C = [
  ['des étoiles', 'of the Stars'], ['de minuit', 'of Midnight'], ['du givre', 'of Frost'], ['des sables', 'of the Sands'],
  ['de poche', 'in a Pocket'], ['des nuages', 'of the Clouds'], ['du marais', 'of the Marsh'], ['en papier', 'of Paper'],
] as const;

/** The rng's draws for one generated game of the large catalogue. */
export interface GeneratedChoice {
  pick<T>(items: readonly T[]): T;
  int(min: number, max: number): number;
  next(): number;
}

function slugify(text: string): string {
  return text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

/** Generated games filling the large catalogue; `n` counts from 1 after the demo games. */
export function generatedGame(n: number, rng: GeneratedChoice): DemoGame {
  const a = rng.pick(WORDS_A);
  const b = rng.pick(WORDS_B);
  const c = rng.pick(WORDS_C);
  const fr = `${a[0]} ${b[0]} ${c[0]}`;
  const en = `The ${a[1]} ${b[1]} ${c[1]}`;
  const frenchOnly = n % 3 === 0;
  const id = `${slugify(`${b[0]}-${c[0]}`).slice(0, 36)}-${n}`;
  const hasRelease = rng.next() > 0.12;
  const size = rng.int(30, 4000);
  const categoryCount = rng.int(1, 2);
  const categories: number[] = [];
  while (categories.length < categoryCount) {
    const cat = rng.int(1, DEMO_CATEGORIES.length);
    if (!categories.includes(cat)) categories.push(cat);
  }
  const min = rng.int(1, 2);
  return {
    id,
    title: { fr, en: frenchOnly ? null : en },
    short: { fr: `${fr} : un petit jeu de démonstration.`, en: frenchOnly ? null : `${en}: a small demo game.` },
    description: null,
    categories,
    art: { scene: 'tiles', palette: n % 12, lettering: 'block' },
    poster: false,
    banner: false,
    screenshots: 0,
    trailer: null,
    players: { min, max: min + rng.int(0, 3) },
    controller: rng.pick(['full', 'partial', 'none', null] as const),
    age: rng.pick(['PEGI 3', 'PEGI 7', 'PEGI 12', null] as const),
    minRequirements: null,
    releaseDays: hasRelease ? rng.int(1, 900) : null,
    publishedDays: rng.int(1, 900),
    updatedDays: rng.int(0, 60),
    position: 100 + n,
    release: hasRelease
      ? { version: `1.${rng.int(0, 9)}.${rng.int(0, 9)}`, revision: rng.int(1, 20), sizeMiB: size, unpackedMiB: Math.round(size * 2.1), ageDays: rng.int(0, 60), notes: null }
      : null,
    creators: [],
    credit: 'game_by',
  };
}
