// A game's poster picture, or a drawn fallback seeded by the game.
import { useState } from 'react';
import type { CatalogGame } from '../core/types';
import { pictureSet } from './pictures';

export const FALLBACK_COLOURS = ['blue', 'violet', 'magenta', 'cyan'] as const;
export type FallbackColour = (typeof FALLBACK_COLOURS)[number];

/** The fallback's colour: a 31-based hash of the seed's UTF-16 units, as a signed 32-bit integer. */
export function fallbackColour(seed: string): FallbackColour {
  let hash = 0;
  for (let i = 0; i < seed.length; i++) hash = (Math.imul(hash, 31) + seed.charCodeAt(i)) | 0;
  return FALLBACK_COLOURS[Math.abs(hash) % FALLBACK_COLOURS.length]!;
}

export function PosterFallback({ seed, title }: { seed: string; title: string }) {
  return (
    <div className={`poster-fallback poster-fallback--${fallbackColour(seed)}`}>
      <span className="poster-fallback__dots" />
      <span className="poster-fallback__title" aria-hidden="true">
        {title}
      </span>
    </div>
  );
}

export const POSTER_SIZES = '(min-width: 2400px) 288px, (min-width: 1600px) 232px, 180px';

export interface PosterImageProps {
  game: CatalogGame | null | undefined;
  title: string;
  sizes?: string;
  eager?: boolean;
}

export function PosterImage({ game, title, sizes, eager }: PosterImageProps) {
  const poster = game?.poster ?? null;
  const set = poster ? pictureSet([poster.small, poster.large]) : null;
  const [failed, setFailed] = useState<string | null>(null);
  if (!set || failed === set.src) return <PosterFallback seed={game?.id ?? title} title={title} />;
  return (
    <img
      className="poster__img"
      src={set.src}
      srcSet={set.srcSet}
      sizes={set.srcSet ? (sizes ?? POSTER_SIZES) : undefined}
      alt=""
      loading={eager ? 'eager' : 'lazy'}
      decoding="async"
      draggable={false}
      onError={() => setFailed(set.src)}
    />
  );
}
