// Pictures of the demo catalogue, drawn as SVG documents and handed out as data
// addresses (the page's security policy refuses object addresses). The same
// game id and picture index always give the same picture.

import { fnv1a32, mulberry32 } from './random';

export const SCENES = ['sunset', 'space', 'forest', 'castle', 'tiles', 'bricks', 'garden', 'sea', 'duel', 'tower', 'rink'] as const;
export type Scene = (typeof SCENES)[number];
export const LETTERINGS = ['chrome', 'neon', 'block', 'serif', 'mono', 'round'] as const;
export type Lettering = (typeof LETTERINGS)[number];

export interface Art {
  scene: Scene;
  /** 0 to 11. */
  palette: number;
  lettering: Lettering;
}

interface Palette {
  skyTop: string;
  skyLow: string;
  ground: string;
  accent: string;
  light: string;
  dark: string;
}

const PALETTES: readonly Palette[] = [
  { skyTop: '#1b1040', skyLow: '#ff7a59', ground: '#2a1a3a', accent: '#ffd23f', light: '#fff4d6', dark: '#120a24' },
  { skyTop: '#020814', skyLow: '#1c2f6b', ground: '#0e1638', accent: '#7ef9ff', light: '#e8fbff', dark: '#01040c' },
  { skyTop: '#0f3d2e', skyLow: '#8fd694', ground: '#174d2a', accent: '#f4e285', light: '#f2ffe9', dark: '#082015' },
  { skyTop: '#2d1e2f', skyLow: '#a67db8', ground: '#3b2c3e', accent: '#f2c14e', light: '#fbeff8', dark: '#170e18' },
  { skyTop: '#10213b', skyLow: '#3e7cb1', ground: '#1c3f63', accent: '#f25f5c', light: '#edf6ff', dark: '#08111f' },
  { skyTop: '#3b0d11', skyLow: '#e26d5a', ground: '#5a1e1b', accent: '#ffe66d', light: '#fff1ec', dark: '#1c0507' },
  { skyTop: '#133c55', skyLow: '#91e5f6', ground: '#386fa4', accent: '#ff9f1c', light: '#f0fbff', dark: '#081b27' },
  { skyTop: '#26081c', skyLow: '#ff4f9a', ground: '#3d0f2d', accent: '#3df5c8', light: '#ffe9f4', dark: '#12030c' },
  { skyTop: '#1d1a05', skyLow: '#c9a227', ground: '#4a3f0b', accent: '#f3f3f3', light: '#fffbe6', dark: '#0d0b02' },
  { skyTop: '#0b2027', skyLow: '#40798c', ground: '#70a9a1', accent: '#f6f1d1', light: '#f6fffd', dark: '#041013' },
  { skyTop: '#1e0f3c', skyLow: '#5b3cc4', ground: '#2b1a5e', accent: '#ff6ad5', light: '#f3ecff', dark: '#0c0520' },
  { skyTop: '#2b2b2b', skyLow: '#8c8c8c', ground: '#444444', accent: '#e63946', light: '#f5f5f5', dark: '#111111' },
];

const SPRITES: readonly (readonly string[])[] = [
  ['..XXXX..', '.XXXXXX.', 'XX.XX.XX', 'XXXXXXXX', '.XXXXXX.', '..X..X..', '.X....X.', 'X......X'],
  ['...XX...', '..XXXX..', '.XXXXXX.', 'XX.XX.XX', 'XXXXXXXX', '..X..X..', '.X.XX.X.', 'X.X..X.X'],
  ['..XXX...', '.XXXXX..', '.X.X.X..', '.XXXXX..', '..XXX...', '.XXXXX..', 'X.XXX.X.', '..X.X...'],
  ['.X....X.', 'XXX..XXX', 'XXXXXXXX', 'XXXXXXXX', '.XXXXXX.', '..XXXX..', '...XX...', '........'],
];
const HEART = SPRITES[3] as readonly string[];

type Next = () => number;

function esc(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function rect(x: number, y: number, w: number, h: number, fill: string): string {
  return `<rect x="${x.toFixed(1)}" y="${y.toFixed(1)}" width="${w.toFixed(1)}" height="${h.toFixed(1)}" fill="${fill}"/>`;
}

/** Pixel art: each row's runs of set cells become one rectangle. */
function sprite(rows: readonly string[], x: number, y: number, cell: number, fill: string): string {
  let out = '';
  rows.forEach((row, r) => {
    let start = -1;
    for (let c = 0; c <= row.length; c += 1) {
      const on = row.charAt(c) === 'X';
      if (on && start < 0) start = c;
      if (!on && start >= 0) {
        out += rect(x + start * cell, y + r * cell, (c - start) * cell, cell, fill);
        start = -1;
      }
    }
  });
  return out;
}

function sceneBody(scene: Scene, w: number, h: number, p: Palette, next: Next): string {
  const horizon = h * (0.62 + next() * 0.1);
  let out = rect(0, horizon, w, h - horizon, p.ground);
  const n = (k: number) => Math.floor(next() * k);
  switch (scene) {
    case 'sunset':
      out += `<circle cx="${w * (0.3 + next() * 0.4)}" cy="${horizon}" r="${h * 0.22}" fill="${p.accent}"/>`;
      for (let i = 0; i < 5; i += 1) out += rect(0, horizon - h * 0.2 + i * h * 0.045, w, h * 0.012, p.skyLow);
      break;
    case 'space':
      for (let i = 0; i < 60; i += 1) out += rect(n(w), n(horizon), 3 + n(4), 3 + n(4), p.light);
      out += `<circle cx="${w * 0.72}" cy="${h * 0.3}" r="${h * 0.16}" fill="${p.accent}"/>`;
      break;
    case 'forest':
      for (let i = 0; i < 14; i += 1) {
        const x = n(w);
        const t = h * (0.2 + next() * 0.25);
        out += `<polygon points="${x},${horizon - t} ${x - t * 0.35},${horizon} ${x + t * 0.35},${horizon}" fill="${p.dark}"/>`;
      }
      break;
    case 'castle':
      for (let i = 0; i < 4; i += 1) {
        const x = w * (0.2 + i * 0.17);
        const top = horizon - h * (0.25 + (i % 2) * 0.12);
        out += rect(x, top, w * 0.12, horizon - top, p.dark);
        for (let c = 0; c < 3; c += 1) out += rect(x + c * w * 0.045, top - h * 0.03, w * 0.03, h * 0.03, p.dark);
      }
      break;
    case 'tiles':
      for (let y = 0; y < 6; y += 1)
        for (let x = 0; x < 10; x += 1)
          if (next() > 0.45) out += rect(x * w * 0.1 + 4, y * h * 0.1 + 4, w * 0.1 - 8, h * 0.1 - 8, next() > 0.5 ? p.accent : p.skyLow);
      break;
    case 'bricks':
      for (let y = 0; y < 8; y += 1)
        for (let x = -1; x < 12; x += 1)
          out += rect(x * w * 0.1 + (y % 2) * w * 0.05, horizon + y * h * 0.05, w * 0.1 - 6, h * 0.05 - 6, next() > 0.8 ? p.accent : p.skyLow);
      break;
    case 'garden':
      for (let i = 0; i < 30; i += 1)
        out += `<circle cx="${n(w)}" cy="${horizon + n(Math.max(1, h - horizon))}" r="${6 + n(10)}" fill="${next() > 0.5 ? p.accent : p.light}"/>`;
      break;
    case 'sea':
      for (let i = 0; i < 6; i += 1) {
        const y = horizon + i * h * 0.05;
        let d = `M0 ${y}`;
        for (let k = 0; k <= 16; k += 1) d += ` L${(k * w) / 16} ${k % 2 === 0 ? y : y + 12}`;
        out += `<path d="${d}" stroke="${p.light}" stroke-width="4" fill="none"/>`;
      }
      break;
    case 'duel':
      out += rect(0, horizon - 6, w, 12, p.accent);
      break;
    case 'tower': {
      const x = w * 0.42;
      out += rect(x, h * 0.08, w * 0.16, horizon - h * 0.08, p.dark);
      for (let y = h * 0.14; y < horizon - 30; y += h * 0.09) out += rect(x + w * 0.06, y, w * 0.04, h * 0.04, p.accent);
      break;
    }
    case 'rink':
      out += `<ellipse cx="${w / 2}" cy="${horizon + (h - horizon) / 2}" rx="${w * 0.45}" ry="${(h - horizon) * 0.4}" fill="${p.light}"/>`;
      break;
  }
  const cell = Math.round(h / 60);
  const count = scene === 'duel' ? 2 : 1 + n(2);
  for (let i = 0; i < count; i += 1) {
    const rows = SPRITES[n(3)] as readonly string[];
    const x = scene === 'duel' ? w * (0.25 + i * 0.4) : w * (0.15 + next() * 0.6);
    out += sprite(rows, x, horizon - cell * 8, cell, i === 0 ? p.accent : p.light);
  }
  return out;
}

function frame(w: number, h: number, p: Palette, body: string): string {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">` +
    `<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${p.skyTop}"/>` +
    `<stop offset="1" stop-color="${p.skyLow}"/></linearGradient></defs>` +
    `<rect width="${w}" height="${h}" fill="url(#sky)"/>${body}</svg>`
  );
}

/** Splits a title into at most three lines, the longest as short as possible. */
export function titleLines(title: string): string[] {
  const words = title.split(/\s+/).filter(Boolean);
  const count = Math.min(3, Math.max(1, Math.ceil(title.length / 12)), words.length);
  let best: string[] = [words.join(' ')];
  let bestWidth = Infinity;
  const split = (from: number, left: number, acc: string[]) => {
    if (left === 1) {
      const lines = [...acc, words.slice(from).join(' ')];
      const width = Math.max(...lines.map((l) => l.length));
      if (width < bestWidth) [best, bestWidth] = [lines, width];
      return;
    }
    for (let end = from + 1; end <= words.length - left + 1; end += 1) split(end, left - 1, [...acc, words.slice(from, end).join(' ')]);
  };
  if (words.length > 0) split(0, count, []);
  return best;
}

const LETTERING_ATTRS: Record<Lettering, (p: Palette) => string> = {
  chrome: (p) => `font-family="sans-serif" font-weight="900" fill="${p.light}" stroke="${p.dark}" stroke-width="6" paint-order="stroke"`,
  neon: (p) => `font-family="sans-serif" font-weight="700" fill="${p.light}" stroke="${p.accent}" stroke-width="5" paint-order="stroke"`,
  block: (p) => `font-family="sans-serif" font-weight="900" fill="${p.accent}" stroke="${p.dark}" stroke-width="10" paint-order="stroke"`,
  serif: (p) => `font-family="serif" font-weight="700" fill="${p.light}" stroke="${p.dark}" stroke-width="4" paint-order="stroke"`,
  mono: (p) => `font-family="monospace" font-weight="700" fill="${p.accent}" stroke="${p.dark}" stroke-width="5" paint-order="stroke"`,
  round: (p) => `font-family="sans-serif" font-weight="800" fill="${p.light}" stroke="${p.skyTop}" stroke-width="8" stroke-linejoin="round" paint-order="stroke"`,
};

function titleBlock(title: string, art: Art, p: Palette, w: number): string {
  const lines = titleLines(title);
  const longest = Math.max(...lines.map((l) => l.length), 1);
  const size = Math.min(110, (0.84 * w) / (longest * 0.62));
  const attrs = LETTERING_ATTRS[art.lettering](p);
  return lines
    .map((line, i) => `<text x="${w / 2}" y="${(150 + i * size * 1.1).toFixed(1)}" font-size="${size.toFixed(1)}" text-anchor="middle" ${attrs}>${esc(line)}</text>`)
    .join('');
}

function hud(p: Palette, next: Next, w: number, h: number): string {
  const score = String(Math.floor(next() * 99999)).padStart(6, '0');
  let out = `<text x="40" y="70" font-family="monospace" font-size="44" fill="${p.light}">SCORE ${score}</text>`;
  out += `<text x="${w - 40}" y="70" font-family="monospace" font-size="44" fill="${p.light}" text-anchor="end">LV ${1 + Math.floor(next() * 9)}</text>`;
  const hearts = 1 + Math.floor(next() * 3);
  for (let i = 0; i < hearts; i += 1) out += sprite(HEART, 40 + i * 56, 100, 6, p.accent);
  out += rect(40, h - 60, w * 0.3, 20, p.dark) + rect(40, h - 60, w * 0.3 * (0.2 + next() * 0.8), 20, p.accent);
  return out;
}

function seeded(gameId: string, index: number, offset: number): Next {
  return mulberry32((fnv1a32(gameId) + 7919 * index + offset) >>> 0);
}

function dataAddress(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

function paletteOf(art: Art): Palette {
  return PALETTES[((art.palette % PALETTES.length) + PALETTES.length) % PALETTES.length] as Palette;
}

export function posterSvg(gameId: string, title: string, art: Art): string {
  const p = paletteOf(art);
  return frame(600, 900, p, sceneBody(art.scene, 600, 900, p, seeded(gameId, 0, 0)) + titleBlock(title, art, p, 600));
}

export function bannerSvg(gameId: string, art: Art): string {
  const p = paletteOf(art);
  return frame(1600, 900, p, sceneBody(art.scene, 1600, 900, p, seeded(gameId, 0, 101)));
}

export function screenshotSvg(gameId: string, index: number, art: Art): string {
  const p = paletteOf(art);
  const next = seeded(gameId, index, 211);
  return frame(1600, 900, p, sceneBody(art.scene, 1600, 900, p, next) + hud(p, next, 1600, 900));
}

export function posterAddress(gameId: string, title: string, art: Art): string {
  return dataAddress(posterSvg(gameId, title, art));
}

export function bannerAddress(gameId: string, art: Art): string {
  return dataAddress(bannerSvg(gameId, art));
}

export function screenshotAddress(gameId: string, index: number, art: Art): string {
  return dataAddress(screenshotSvg(gameId, index, art));
}

/** A creator's avatar: the name's initials (up to two) on a gradient of the hue. */
export function avatarAddress(name: string, hue: number): string {
  const initials = name
    .split(/[\s_-]+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w.charAt(0).toUpperCase())
    .join('');
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="320" height="320" viewBox="0 0 320 320">` +
    `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="hsl(${hue},70%,55%)"/>` +
    `<stop offset="1" stop-color="hsl(${(hue + 40) % 360},65%,28%)"/></linearGradient></defs>` +
    `<rect width="320" height="320" fill="url(#g)"/>` +
    `<text x="160" y="200" font-family="sans-serif" font-size="128" font-weight="700" fill="#ffffff" text-anchor="middle">${esc(initials)}</text></svg>`;
  return dataAddress(svg);
}
