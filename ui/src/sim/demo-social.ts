// Demo people and posts: creators, ratings and reviews, the players' lounge
// and the news. All fictional.

import type { Text2 } from './types';

export interface DemoCreator {
  slug: string;
  name: string;
  kind: 'person' | 'studio' | 'collective';
  realName: string | null;
  bio: Text2 | null;
  hue: number;
  /** The web site first when there is one. */
  links: { kind: string; host: string }[];
}

export const DEMO_CREATORS: readonly DemoCreator[] = [
  {
    slug: 'atelier-halbran',
    name: 'Atelier Halbran',
    kind: 'studio',
    realName: null,
    bio: { fr: 'Petit studio de la côte qui aime les phares, la brume et les énigmes douces.', en: 'A small seaside studio fond of lighthouses, fog and gentle puzzles.' },
    hue: 196,
    links: [{ kind: 'website', host: 'atelier-halbran.example' }, { kind: 'youtube', host: 'youtube.com' }, { kind: 'itch', host: 'halbran.itch.io' }],
  },
  {
    slug: 'pixelotte',
    name: 'Pixelotte',
    kind: 'person',
    realName: 'Camille Ferrand',
    bio: { fr: 'Dessine des jardins impossibles et des mers d’encre, un pixel à la fois.', en: null },
    hue: 318,
    links: [{ kind: 'mastodon', host: 'mastodon.example' }, { kind: 'bluesky', host: 'bsky.app' }],
  },
  {
    slug: 'collectif-brique-rouge',
    name: 'Collectif Brique Rouge',
    kind: 'collective',
    realName: null,
    bio: { fr: 'Six amis, une cave et beaucoup trop de prototypes.', en: 'Six friends, a basement and far too many prototypes.' },
    hue: 8,
    links: [{ kind: 'website', host: 'briquerouge.example' }, { kind: 'discord', host: 'discord.gg' }, { kind: 'github', host: 'github.com' }],
  },
  {
    slug: 'studio-nordet',
    name: 'Studio Nordet',
    kind: 'studio',
    realName: null,
    bio: null,
    hue: 222,
    links: [{ kind: 'website', host: 'nordet.example' }, { kind: 'steam', host: 'store.steampowered.com' }, { kind: 'twitch', host: 'twitch.tv' }, { kind: 'x', host: 'x.com' }],
  },
  {
    slug: 'tomas-verdier',
    name: 'Tomas Verdier',
    kind: 'person',
    realName: null,
    bio: { fr: 'Fait des jeux à un bouton et des duels au soleil.', en: 'Makes one-button games and sunny duels.' },
    hue: 38,
    links: [{ kind: 'itch', host: 'tverdier.itch.io' }],
  },
];

/** Six counts per game, for the scores 0 to 5. */
export const DEMO_DISTRIBUTIONS: Readonly<Record<string, readonly number[]>> = {
  'lanterne-des-brumes': [0, 1, 2, 6, 21, 34],
  'orbite-cassee': [1, 2, 5, 14, 18, 9],
  'jardin-de-verre': [0, 0, 0, 1, 2, 3],
  'tour-de-sel': [3, 6, 8, 7, 4, 2],
  'patinoire-royale': [0, 0, 1, 3, 5, 1],
  'duel-a-midi': [0, 1, 1, 2, 6, 8],
  'carreaux-perdus': [0, 0, 1, 0, 1, 1],
  'chateau-bancal': [0, 2, 3, 9, 12, 7],
  'coucher-de-pixels': [2, 1, 4, 10, 16, 12],
  'forets-sonores': [0, 0, 0, 2, 3, 0],
};

export const DEMO_REVIEW_COUNTS: Readonly<Record<string, number>> = {
  'lanterne-des-brumes': 47,
  'orbite-cassee': 12,
  'tour-de-sel': 5,
  'chateau-bancal': 23,
  'coucher-de-pixels': 3,
};

export const DEMO_MOST_PLAYED: readonly string[] = ['coucher-de-pixels', 'lanterne-des-brumes', 'orbite-cassee', 'chateau-bancal', 'duel-a-midi'];

export interface DemoReview {
  nickname: string | null;
  rating: number | null;
  body: string;
  language: 'fr' | 'en';
  experience: { platform?: string; playtime?: string; controller?: boolean } | null;
  reply: { as: 'team' | 'founder' | 'creator'; author: string | null; body: string } | null;
}

export const DEMO_REVIEWS: readonly DemoReview[] = [
  { nickname: 'Lucioles', rating: 5, body: 'Une merveille de douceur.\n\nLes phares qui se rallument, c’est magique.', language: 'fr', experience: { platform: 'linux', playtime: '5to20h', controller: true }, reply: { as: 'creator', author: 'Atelier Halbran', body: 'Merci, ça nous touche beaucoup !' } },
  { nickname: 'Brindille', rating: 4, body: 'Très joli, un peu court à mon goût mais je recommande.', language: 'fr', experience: { platform: 'steamdeck', playtime: '1to5h' }, reply: null },
  { nickname: null, rating: 3, body: 'Nice ideas, but the camera gets in the way in the caves.', language: 'en', experience: { controller: false }, reply: { as: 'team', author: null, body: 'Thanks, a camera fix is on the way.' } },
  { nickname: 'Capitaine Nuage', rating: 5, body: 'Joué en une soirée avec ma fille, on a adoré les énigmes.', language: 'fr', experience: null, reply: null },
  { nickname: 'Mirabelle', rating: null, body: 'Great soundtrack. I keep it running while I read.', language: 'en', experience: { platform: 'windows', playtime: 'gt20h', controller: true }, reply: null },
  { nickname: 'Tartine', rating: 2, body: 'Pas accroché au rythme, trop lent pour moi.\nMais c’est beau.', language: 'fr', experience: { platform: 'linux', playtime: 'lt1h' }, reply: { as: 'founder', author: 'Gaëlle', body: 'Merci pour ton retour honnête.' } },
];

export interface DemoTemplate {
  code: string;
  text: Text2;
  game: 'required' | 'optional' | 'none';
}

export const DEMO_TEMPLATES: readonly DemoTemplate[] = [
  { code: 'je_recommande', text: { fr: 'Je recommande ce jeu !', en: 'I recommend this game!' }, game: 'required' },
  { code: 'bonjour', text: { fr: 'Bonjour à tous !', en: 'Hello everyone!' }, game: 'optional' },
  { code: 'qui_joue', text: { fr: 'Quelqu’un pour une partie ?', en: 'Anyone up for a game?' }, game: 'optional' },
  { code: 'bien_joue', text: { fr: 'Bien joué !', en: 'Well played!' }, game: 'optional' },
  { code: 'bonne_soiree', text: { fr: 'Bonne soirée à tous !', en: 'Have a good evening, everyone!' }, game: 'optional' },
  { code: 'merci_conseils', text: { fr: 'Merci pour les conseils !', en: 'Thanks for the tips!' }, game: 'optional' },
];

export const DEMO_AUTHORS: readonly string[] = ['Lucioles', 'Brindille', 'Capitaine Nuage', 'Mirabelle'];

export const DEMO_MESSAGES: readonly { author: string; template: string; gameIndex: number | null; minutesAgo: number }[] = [
  { author: 'Lucioles', template: 'bonjour', gameIndex: null, minutesAgo: 42 },
  { author: 'Brindille', template: 'je_recommande', gameIndex: 0, minutesAgo: 30 },
  { author: 'Capitaine Nuage', template: 'qui_joue', gameIndex: 1, minutesAgo: 12 },
  { author: 'Mirabelle', template: 'bien_joue', gameIndex: null, minutesAgo: 3 },
];

export interface DemoNews {
  n: number;
  category: string;
  title: Text2;
  summary: Text2 | null;
  body: Text2 | null;
  gameId: string | null;
  pinned: boolean;
  priority: -1 | 0 | 1;
  publishedDays: number;
  expiresDays: number | null;
  action: { kind: 'none' | 'game' | 'link' | 'details'; label: Text2 | null; link: string | null };
  read: boolean;
}

export const DEMO_NEWS: readonly DemoNews[] = [
  {
    n: 1,
    category: 'new_game',
    title: { fr: 'Jardin de verre est arrivé', en: 'Jardin de verre has arrived' },
    summary: { fr: 'Un jardin sonore à cultiver, sans score ni chrono.', en: 'A sound garden to grow, with no score and no timer.' },
    body: { fr: 'Pixelotte signe un jeu lent et lumineux.\n\nÀ découvrir dès maintenant.', en: 'Pixelotte brings a slow and luminous game.\n\nAvailable now.' },
    gameId: 'jardin-de-verre',
    pinned: true,
    priority: 1,
    publishedDays: 4,
    expiresDays: null,
    action: { kind: 'game', label: null, link: null },
    read: false,
  },
  {
    n: 2,
    category: 'update',
    title: { fr: 'Orbite cassée passe en 2.3', en: 'Broken Orbit reaches 2.3' },
    summary: { fr: 'La coopération à quatre est là.', en: 'Four-player co-op is here.' },
    body: null,
    gameId: 'orbite-cassee',
    pinned: false,
    priority: 0,
    publishedDays: 6,
    expiresDays: null,
    action: { kind: 'game', label: null, link: null },
    read: false,
  },
  {
    n: 3,
    category: 'multiplayer_event',
    title: { fr: 'Tournoi de la patinoire ce week-end', en: 'Rink tournament this weekend' },
    summary: { fr: 'Trois soirées de course sur glace.', en: 'Three evenings of ice racing.' },
    body: { fr: 'Rendez-vous vendredi, samedi et dimanche à 20 h.', en: 'See you Friday, Saturday and Sunday at 8 pm.' },
    gameId: 'patinoire-royale',
    pinned: false,
    priority: 0,
    publishedDays: 2,
    expiresDays: 5,
    action: { kind: 'details', label: null, link: null },
    read: false,
  },
  {
    n: 4,
    category: 'community',
    title: { fr: 'Les créations du mois', en: 'Creations of the month' },
    summary: { fr: 'Vos plus beaux jardins et châteaux, choisis par l’équipe.', en: 'Your finest gardens and castles, picked by the team.' },
    body: null,
    gameId: null,
    pinned: false,
    priority: 0,
    publishedDays: 10,
    expiresDays: null,
    action: { kind: 'link', label: { fr: 'Voir la galerie', en: 'See the gallery' }, link: 'https://korvendil.example/galerie' },
    read: true,
  },
  {
    n: 5,
    category: 'announcement',
    title: { fr: 'Maintenance du service mardi', en: 'Service maintenance on Tuesday' },
    summary: null,
    body: { fr: 'Le catalogue restera disponible ; les avis seront en pause une heure.', en: 'The catalogue stays available; reviews pause for an hour.' },
    gameId: null,
    pinned: false,
    priority: -1,
    publishedDays: 20,
    expiresDays: null,
    action: { kind: 'none', label: null, link: null },
    read: true,
  },
];
