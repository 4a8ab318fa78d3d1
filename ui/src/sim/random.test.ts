import { describe, expect, it } from 'vitest';
import { CROCKFORD, createRng, fnv1a32, isoSeconds, mulberry32, newsId, releaseId } from './random';

describe('seeded sources', () => {
  it('FNV-1a hashes the UTF-8 bytes', () => {
    expect(fnv1a32('')).toBe(0x811c9dc5);
    expect(fnv1a32('a')).toBe(0xe40c292c);
    expect(fnv1a32('foobar')).toBe(0xbf9cf968);
  });

  it('mulberry32 gives the reference sequence', () => {
    const next = mulberry32(1);
    expect(next()).toBe(0.6270739405881613);
    expect(next()).toBe(0.002735721180215478);
  });

  it('the same seed draws the same values, another seed others', () => {
    const draw = (seed: number) => {
      const rng = createRng(seed);
      return [rng.next(), rng.between(0.3, 0.6), rng.int(1, 6), rng.pick(['a', 'b', 'c'])];
    };
    expect(draw(7)).toEqual(draw(7));
    expect(draw(7)).not.toEqual(draw(8));
    const rng = createRng(3);
    for (let i = 0; i < 200; i += 1) {
      const v = rng.between(0.3, 0.6);
      expect(v).toBeGreaterThanOrEqual(0.3);
      expect(v).toBeLessThan(0.6);
    }
  });
});

describe('identifiers', () => {
  it('release ids are 26 Crockford characters fixed by game and revision', () => {
    const id = releaseId('tour-de-sel', 3);
    expect(id).toMatch(/^01J[0-9A-HJKMNP-TV-Z]{23}$/);
    expect([...id].every((c) => CROCKFORD.includes(c))).toBe(true);
    expect(releaseId('tour-de-sel', 3)).toBe(id);
    expect(releaseId('tour-de-sel', 4)).not.toBe(id);
  });

  it('news ids carry the item number on 19 digits', () => {
    expect(newsId(4)).toBe('01JNEWS0000000000000000004');
    expect(newsId(4)).toMatch(/^[0-9A-HJKMNP-TV-Z]{26}$/);
  });

  it('times are RFC 3339 UTC to the second', () => {
    expect(isoSeconds(Date.UTC(2026, 0, 2, 3, 4, 5, 678))).toBe('2026-01-02T03:04:05Z');
  });
});
