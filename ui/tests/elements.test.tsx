// Shared elements: picture sets, the poster fallback's colour, the text rules,
// and the markup contracts that the views and the navigation rely on.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { currentLocation, navigate } from '../src/core/routes';
import { fr } from '../src/core/locales/fr';
import { en } from '../src/core/locales/en';
import { fallbackColour, FALLBACK_COLOURS, PosterImage } from '../src/elements/PosterImage';
import { FormField } from '../src/elements/FormField';
import { pictureSet } from '../src/elements/pictures';
import { ProgressBar } from '../src/elements/ProgressBar';
import { RouteLink } from '../src/elements/RouteLink';
import { rowEdges, wheelShift } from '../src/elements/ScrollingRow';
import { serverFieldMessage, serviceErrorText, splitParagraphs } from '../src/elements/textRules';
import { game } from './fixtures';
import { resetStore } from './helpers';

afterEach(() => {
  cleanup();
  resetStore();
});

const img = (url: string, width: number) => ({ url, width, height: 10 });

describe('picture sets', () => {
  it.each([
    ['every width known', [img('a', 200), img('b', 400)], { src: 'a', srcSet: 'a 200w, b 400w' }],
    ['a duplicate entry', [img('a', 200), img('a', 200)], { src: 'a', srcSet: 'a 200w' }],
    ['a width of 0', [img('a', 200), img('b', 0)], { src: 'a', srcSet: undefined }],
    ['a missing picture', [img('a', 200), null], { src: 'a', srcSet: undefined }],
    ['no picture', [], null],
  ])('%s', (_, pictures, expected) => {
    expect(pictureSet(pictures)).toEqual(expected);
  });
});

/** The colour by an independent reference: the hash in 64-bit integers, wrapped to 32 bits. */
function referenceColour(seed: string): string {
  let hash = 0n;
  for (const unit of Array.from({ length: seed.length }, (_, i) => seed.charCodeAt(i))) {
    hash = BigInt.asIntN(32, hash * 31n + BigInt(unit));
  }
  const abs = hash < 0n ? -hash : hash;
  return FALLBACK_COLOURS[Number(abs % 4n)]!;
}

describe('poster fallback', () => {
  it.each(['', 'a', 'vieux-phare', 'tour-de-sel', 'un-nom-de-jeu-assez-long-pour-deborder-32-bits', 'été ✨'])(
    'colours %j as the reference hash does',
    (seed) => {
      expect(fallbackColour(seed)).toBe(referenceColour(seed));
    },
  );

  it('shows the same fallback for a game without a poster and for one whose poster failed', () => {
    const broken = game('vieux-phare', { poster: { small: img('/x.webp', 200), large: img('/y.webp', 400) } });
    const { container, rerender } = render(<PosterImage game={game('vieux-phare', { poster: null })} title="Vieux Phare" />);
    const without = container.querySelector('.poster-fallback')!.className;
    rerender(<PosterImage game={broken} title="Vieux Phare" />);
    const picture = container.querySelector('img')!;
    expect(picture.getAttribute('loading')).toBe('lazy');
    fireEvent.error(picture);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.poster-fallback')!.className).toBe(without);
  });
});

describe('text rules', () => {
  it('names a refusal by its code, the server text for an unknown one', () => {
    expect(serviceErrorText(fr, { code: 'rate_limited' })).toBe(fr.community.error.rate_limited);
    expect(serviceErrorText(en, { code: 'no_such_code' })).toBe(en.community.error.server);
    expect(serviceErrorText(fr, { code: 'toString' })).toBe(fr.community.error.server);
    expect(serviceErrorText(fr, null)).toBe(fr.community.error.server);
  });

  it.each<[unknown, string, string | null]>([
    ['Trop court.', 'fr', 'Trop court.'],
    ['Trop court.', 'en', 'GENERIC'],
    ['   ', 'fr', 'GENERIC'],
    [42, 'fr', 'GENERIC'],
    [undefined, 'fr', null],
  ])('field message %j in %s shows %j', (message, lang, expected) => {
    expect(serverFieldMessage(message, lang, 'GENERIC')).toBe(expected);
  });

  it('splits paragraphs at two or more line breaks', () => {
    expect(splitParagraphs('  Un\nsuite\n\n\n Deux \r\n\r\nTrois\n\n \n')).toEqual(['Un\nsuite', 'Deux', 'Trois']);
    expect(splitParagraphs(null)).toEqual([]);
  });
});

describe('progress bar', () => {
  it.each<[number | null, string | null, boolean]>([
    [null, null, true],
    [0, '0', false],
    [0.456, '46', false],
    [1.7, '100', false],
    [Number.NaN, '0', false],
  ])('given %s reports %s', (value, now, indeterminate) => {
    render(<ProgressBar value={value} label="p" />);
    const bar = screen.getByRole('progressbar');
    expect(bar.getAttribute('aria-valuenow')).toBe(now);
    expect(bar.classList.contains('progress--indeterminate')).toBe(indeterminate);
  });
});

describe('form field', () => {
  it('references hint then error, and marks the control invalid only while an error shows', () => {
    const { rerender } = render(
      <FormField id="f" label="Nom" hint="aide" error="faux">
        {(control) => <input {...control} />}
      </FormField>,
    );
    const input = screen.getByLabelText('Nom');
    expect(input.getAttribute('aria-describedby')).toBe('f-hint f-error');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    rerender(
      <FormField id="f" label="Nom" hint="aide">
        {(control) => <input {...control} />}
      </FormField>,
    );
    expect(input.getAttribute('aria-describedby')).toBe('f-hint');
    expect(input.hasAttribute('aria-invalid')).toBe(false);
    expect(input.closest('.field')!.classList.contains('has-error')).toBe(false);
  });
});

describe('route link', () => {
  it('navigates through the router, replaces when asked, and yields to a handler that prevents', () => {
    act(() => navigate({ name: 'home' }));
    const { rerender } = render(<RouteLink route={{ name: 'library' }}>Bibliothèque</RouteLink>);
    const link = screen.getByRole('link');
    expect(link.getAttribute('href')).toBe('#/library');
    act(() => void fireEvent.click(link));
    expect(currentLocation()).toMatchObject({ hash: '#/library', kind: 'push' });
    rerender(
      <RouteLink route={{ name: 'settings' }} replace>
        x
      </RouteLink>,
    );
    act(() => void fireEvent.click(screen.getByRole('link')));
    expect(currentLocation()).toMatchObject({ hash: '#/settings', kind: 'replace' });
    rerender(
      <RouteLink route={{ name: 'downloads' }} onClick={(e) => e.preventDefault()}>
        x
      </RouteLink>,
    );
    act(() => void fireEvent.click(screen.getByRole('link')));
    expect(currentLocation().hash).toBe('#/settings');
  });
});

describe('row scrolling', () => {
  const box = (scrollLeft: number, scrollWidth = 1000, clientWidth = 400) => ({ scrollLeft, scrollWidth, clientWidth });
  it.each([
    [0, { atStart: true, atEnd: false }],
    [2, { atStart: true, atEnd: false }],
    [3, { atStart: false, atEnd: false }],
    [598, { atStart: false, atEnd: true }],
  ])('at %s the edges are %j', (left, edges) => {
    expect(rowEdges(box(left))).toEqual(edges);
  });

  const wheel = (deltaY: number, extra: Partial<WheelEvent> = {}) => ({ deltaX: 0, deltaY, deltaMode: 0, ctrlKey: false, shiftKey: false, ...extra });
  it.each<[string, ReturnType<typeof wheel>, ReturnType<typeof box>, number | null]>([
    ['a plain turn', wheel(100), box(50), 100],
    ['a turn in lines', wheel(3, { deltaMode: 1 }), box(50), 96],
    ['Shift held', wheel(100, { shiftKey: true }), box(50), null],
    ['Ctrl held', wheel(100, { ctrlKey: true }), box(50), null],
    ['a sideways turn', wheel(10, { deltaX: 10 }), box(50), null],
    ['a row that cannot scroll', wheel(100), box(0, 400, 400), null],
    ['back at the start', wheel(-100), box(0), null],
    ['forward within 1 px of the end', wheel(100), box(599.5), null],
    ['back from the end', wheel(-100), box(600), -100],
  ])('%s', (_, turn, at, expected) => {
    expect(wheelShift(turn, at)).toBe(expected);
  });
});
