import { beforeEach, describe, expect, it } from 'vitest';
import { currentRoute, formatRoute, gamesRoute, goBack, navigate, parseRoute, subscribeRoute, type Route } from '../src/core/routes';

describe('parseRoute and formatRoute', () => {
  it.each<[string, Route, string]>([
    ['', { name: 'home' }, '#/'],
    ['#/', { name: 'home' }, '#/'],
    ['#/games', gamesRoute(), '#/games'],
    ['#/games?cat=rpg&sort=recent&q=orbe%20noire', gamesRoute({ category: 'rpg', sort: 'recent', query: 'orbe noire' }), '#/games?cat=rpg&sort=recent&q=orbe+noire'],
    ['#/games?sort=unknown', gamesRoute(), '#/games'],
    ['#/games?sort=most_played', gamesRoute({ sort: 'most_played' }), '#/games?sort=most_played'],
    ['#/library', { name: 'library' }, '#/library'],
    ['#//downloads/', { name: 'downloads' }, '#/downloads'],
    ['#/settings', { name: 'settings' }, '#/settings'],
    ['#/news', { name: 'news', id: null }, '#/news'],
    ['#/news/01HZX3Y7C8M9N0P1Q2R3S4T5V6', { name: 'news', id: '01HZX3Y7C8M9N0P1Q2R3S4T5V6' }, '#/news/01HZX3Y7C8M9N0P1Q2R3S4T5V6'],
    ['#/news/abc', { name: 'news', id: null }, '#/news'],
    ['#/creator/studio-nord', { name: 'creator', slug: 'studio-nord' }, '#/creator/studio-nord'],
    ['#/creator/', { name: 'home' }, '#/'],
    ['#/creator/-bad', { name: 'home' }, '#/'],
    ['#/game/mon-jeu', { name: 'game', id: 'mon-jeu' }, '#/game/mon-jeu'],
    ['#/game/mon%2Djeu', { name: 'game', id: 'mon-jeu' }, '#/game/mon-jeu'],
    ['#/game/Mon-Jeu', { name: 'home' }, '#/'],
    ['#/game/%E0', { name: 'home' }, '#/'],
    ['#/game/' + 'a'.repeat(49), { name: 'home' }, '#/'],
    ['#/elsewhere', { name: 'home' }, '#/'],
  ])('%s', (hash, route, written) => {
    expect(parseRoute(hash)).toEqual(route);
    expect(formatRoute(route)).toBe(written);
    expect(parseRoute(formatRoute(route))).toEqual(route);
  });
});

describe('navigation', () => {
  beforeEach(() => {
    window.history.replaceState(null, '', '/index.html?x=1#/');
    window.dispatchEvent(new Event('hashchange'));
  });

  it('pushes a new entry, keeps path and search, and skips the current route', () => {
    const before = window.history.length;
    const kinds: string[] = [];
    const off = subscribeRoute(() => kinds.push('change'));
    navigate({ name: 'library' });
    expect(window.location.pathname + window.location.search + window.location.hash).toBe('/index.html?x=1#/library');
    expect(window.history.length).toBe(before + 1);
    navigate({ name: 'library' });
    expect(window.history.length).toBe(before + 1);
    navigate({ name: 'settings' }, { replace: true });
    expect(window.history.length).toBe(before + 1);
    expect(currentRoute()).toEqual({ name: 'settings' });
    expect(kinds).toHaveLength(2);
    off();
  });

  it('follows hash changes made outside the router', () => {
    window.history.replaceState(null, '', '#/downloads');
    window.dispatchEvent(new Event('hashchange'));
    expect(currentRoute()).toEqual({ name: 'downloads' });
  });

  it('goBack falls back with a replace when there is no history', () => {
    const length = Object.getOwnPropertyDescriptor(History.prototype, 'length')!;
    Object.defineProperty(window.history, 'length', { configurable: true, get: () => 1 });
    try {
      goBack({ name: 'library' });
      expect(currentRoute()).toEqual({ name: 'library' });
    } finally {
      delete (window.history as unknown as Record<string, unknown>)['length'];
      expect(Object.getOwnPropertyDescriptor(History.prototype, 'length')).toEqual(length);
    }
  });
});
