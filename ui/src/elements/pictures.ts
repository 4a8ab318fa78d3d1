// Picture sets: a list offered by width when every width is known.
import type { CatalogImage } from '../core/types';

export interface PictureSet {
  src: string;
  srcSet: string | undefined;
}

/** The first picture's address, with "url 320w, …" when every picture has a width above 0. */
export function pictureSet(pictures: readonly (CatalogImage | null | undefined)[]): PictureSet | null {
  const known = pictures.filter((p): p is CatalogImage => !!p && typeof p.url === 'string' && p.url !== '');
  const first = known[0];
  if (!first) return null;
  const widthsKnown = known.length === pictures.length && known.every((p) => Number.isFinite(p.width) && p.width > 0);
  if (!widthsKnown) return { src: first.url, srcSet: undefined };
  const entries = [...new Set(known.map((p) => `${p.url} ${p.width}w`))];
  return { src: first.url, srcSet: entries.join(', ') };
}
