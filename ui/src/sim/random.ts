// Seeded randomness and identifiers of the simulation. Every random draw of a
// scenario comes from one `Rng`, so the same seed replays the same run.

/** 32-bit FNV-1a of the text's UTF-8 bytes. */
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

/** The mulberry32 sequence: a function giving floats in [0, 1). */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface Rng {
  /** A float in [0, 1). */
  next(): number;
  /** A float in [min, max). */
  between(min: number, max: number): number;
  /** An integer from min to max, both included. */
  int(min: number, max: number): number;
  pick<T>(items: readonly T[]): T;
}

export function createRng(seed: number): Rng {
  const next = mulberry32(seed);
  return {
    next,
    between: (min, max) => min + (max - min) * next(),
    int: (min, max) => min + Math.floor(next() * (max - min + 1)),
    pick: (items) => {
      const item = items[Math.floor(next() * items.length)];
      if (item === undefined) throw new Error('pick from an empty list');
      return item;
    },
  };
}

export const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

/** A release id: "01J" and 23 Crockford characters drawn from the game id and revision. */
export function releaseId(gameId: string, revision: number): string {
  const next = mulberry32(fnv1a32(`${gameId}#${revision}`));
  let id = '01J';
  while (id.length < 26) id += CROCKFORD.charAt(Math.floor(next() * 32));
  return id;
}

/** A news id: "01JNEWS" and the item's number on 19 digits. */
export function newsId(n: number): string {
  return `01JNEWS${String(n).padStart(19, '0')}`;
}

/** RFC 3339 UTC to the second. */
export function isoSeconds(ms: number): string {
  return new Date(Math.floor(ms / 1000) * 1000).toISOString().replace('.000Z', 'Z');
}

/** A timestamp that keeps milliseconds, for values that must stay strictly ordered. */
export function isoMillis(ms: number): string {
  return new Date(ms).toISOString();
}
