// What a search keystroke redraws: the cards whose inputs changed, not the others.
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '../../src/core/appState';
import { navigate, useRoute } from '../../src/core/routes';
import { SearchBox } from '../../src/frame/SearchBox';
import { GamesView } from '../../src/views/games/GamesView';
import { catalog, game, resetStore } from '../helpers';
import { readyStore } from './setup';

// Every drawing of a poster card draws its picture: a render counter per game id.
const renders = vi.hoisted(() => new Map<string, number>());
vi.mock('../../src/elements/PosterImage', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/elements/PosterImage')>();
  return {
    ...real,
    PosterImage: (props: Parameters<typeof real.PosterImage>[0]) => {
      const id = props.game?.id ?? props.title;
      renders.set(id, (renders.get(id) ?? 0) + 1);
      return real.PosterImage(props);
    },
  };
});

// The catalogue's sorts, counted.
const sorts = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../src/core/catalog', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/core/catalog')>();
  return {
    ...real,
    sortGames: (...args: Parameters<typeof real.sortGames>) => {
      sorts.count += 1;
      return real.sortGames(...args);
    },
  };
});

afterEach(() => {
  cleanup();
  resetStore();
  renders.clear();
  navigate({ name: 'home' }, { replace: true });
});

/** The top bar's search box and the routed screen: the games screen, or nothing on other routes. */
function Screen() {
  const route = useRoute();
  return (
    <>
      <SearchBox />
      {route.name === 'games' ? <GamesView route={route} /> : null}
    </>
  );
}

// "Brume 1" … "Brume 6", "Brune 1" … "Brune 6", "Orage 1" … "Orage 6", in that featured order.
const words = ['Brume', 'Brune', 'Orage'];
const games = words.flatMap((word, w) =>
  Array.from({ length: 6 }, (_, i) => game(`${word.toLowerCase()}-${i + 1}`, { title: { fr: `${word} ${i + 1}`, en: null }, position: w * 6 + i })),
);

describe('a search keystroke', () => {
  it('draws the cards that come in or change place in the tab order, and no other', () => {
    readyStore(catalog(games));
    navigate({ name: 'games', category: null, sort: 'featured', query: '' });
    const { container } = render(<Screen />);
    const input = container.querySelector<HTMLInputElement>('.search__input')!;
    const shown = () => [...container.querySelectorAll<HTMLElement>('.grid a.poster')].map((a) => [a.getAttribute('href')!.split('/').pop()!, a.tabIndex] as const);
    const steps: { query: string; drawn: string[] }[] = [
      // Narrowing keeps the twelve "Br…" cards in place: none is drawn again.
      { query: 'b', drawn: [] },
      { query: 'br', drawn: [] },
      // "Brum" keeps six of them; the first stays first.
      { query: 'brum', drawn: [] },
      // Widening brings the "Brune" cards back; the cards already shown stay as they are.
      { query: 'br', drawn: words.slice(1, 2).flatMap((w) => Array.from({ length: 6 }, (_, i) => `${w.toLowerCase()}-${i + 1}`)) },
      // "Orage" leaves no card of before: the first new card takes the tab stop.
      { query: 'o', drawn: Array.from({ length: 6 }, (_, i) => `orage-${i + 1}`) },
    ];
    for (const { query, drawn } of steps) {
      const before = new Map(renders);
      act(() => {
        fireEvent.change(input, { target: { value: query } });
      });
      const again = [...renders].filter(([id, n]) => n !== (before.get(id) ?? 0)).map(([id]) => id);
      expect(again.sort(), query).toEqual([...drawn].sort());
      expect(shown().filter(([, tab]) => tab === 0), query).toHaveLength(1);
    }
    expect(shown().map(([id]) => id)).toEqual(Array.from({ length: 6 }, (_, i) => `orage-${i + 1}`));
  });
});

describe('the search index and the sorted orders', () => {
  const idle = () => act(() => new Promise((resolve) => setTimeout(resolve, 300)));

  it('are made once per catalogue, off the keystrokes, whether the search starts from home or the games screen', async () => {
    // Accented titles and queries: each of their normalisations goes through String.prototype.normalize.
    const many = catalog(Array.from({ length: 200 }, (_, i) => game(`jeu-${i}`, { title: { fr: `Étoile ${i}`, en: `Étoile ${i}` }, position: i % 7 })));
    readyStore(many);
    navigate({ name: 'home' }, { replace: true });
    const { container, unmount } = render(<Screen />);
    await idle();
    const normalize = vi.spyOn(String.prototype, 'normalize');
    const typed = ['é', 'ét', 'éto', 'étoi', 'éto', 'étoile 1'];
    const type = (query: string) =>
      act(() => {
        fireEvent.change(container.querySelector('.search__input')!, { target: { value: query } });
      });
    sorts.count = 0;
    // The first keystroke on home opens the games screen on its results.
    for (const query of typed) type(query);
    expect(container.querySelectorAll('.grid a.poster').length).toBeGreaterThan(0);
    expect(sorts.count).toBe(0);
    expect(normalize).toHaveBeenCalledTimes(typed.length);
    // Back on the games screen later, with the same catalogue: nothing is made again.
    unmount();
    render(<Screen />);
    expect(sorts.count).toBe(0);
    // A new catalogue is sorted and indexed again.
    act(() => appStore.setState({ catalog: catalog([...many.games]) }));
    expect(sorts.count).toBe(1);
  });
});
