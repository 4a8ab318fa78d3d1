import { describe, expect, it } from 'vitest';
import { avatarAddress, bannerSvg, posterSvg, screenshotSvg, titleLines } from './pictures';
import type { Art } from './pictures';

const ART: Art = { scene: 'castle', palette: 10, lettering: 'chrome' };

describe('generated pictures', () => {
  it.each([
    ['Duel à midi', ['Duel à midi']],
    ['Orbite cassée', ['Orbite', 'cassée']],
    ['Le Château bancal', ['Le Château', 'bancal']],
    ['La Lanterne des brumes', ['La Lanterne', 'des brumes']],
    ['Grand Sous-marin des étoiles bleues', ['Grand', 'Sous-marin des', 'étoiles bleues']],
  ])('breaks %j into balanced lines', (title, lines) => {
    expect(titleLines(title)).toEqual(lines);
  });

  it('draws the same picture for the same game and index, another for another index', () => {
    expect(posterSvg('chateau-bancal', 'Le Château bancal', ART)).toBe(posterSvg('chateau-bancal', 'Le Château bancal', ART));
    expect(screenshotSvg('chateau-bancal', 1, ART)).not.toBe(screenshotSvg('chateau-bancal', 2, ART));
    expect(bannerSvg('chateau-bancal', ART)).toContain('viewBox="0 0 1600 900"');
    expect(posterSvg('chateau-bancal', 'X', ART)).toContain('viewBox="0 0 600 900"');
  });

  it('writes titles and initials as escaped text, never as markup', () => {
    const svg = posterSvg('mer-d-encre', 'Mer <d’encre> & "co"', ART);
    expect(svg).not.toContain('<d’encre>');
    expect(svg).toContain('>Mer &#60;d’encre&#62;</text>');
    expect(svg).toContain('>&#38; &#34;co&#34;</text>');
    const avatar = decodeURIComponent(avatarAddress('collectif brique <rouge>', 8).split(',')[1] ?? '');
    expect(avatar).toContain('>CB</text>');
  });
});
