// The hash router: the address's fragment as a `Route`, and back.
import { useSyncExternalStore } from 'react';

export const SORTS = ['featured', 'recent', 'title'] as const;
export const RANKING_SORTS = ['top_rated', 'most_rated', 'popular', 'most_played', 'favorites', 'new_top_rated'] as const;
export const ALL_SORTS = [...SORTS, ...RANKING_SORTS] as const;
export type Sort = (typeof ALL_SORTS)[number];
export type RankingSort = (typeof RANKING_SORTS)[number];

export function isRankingSort(sort: string): sort is RankingSort {
  return (RANKING_SORTS as readonly string[]).includes(sort);
}

export const ID_PATTERN = /^[a-z0-9](?:[a-z0-9-]{0,46}[a-z0-9])?$/;
export const NEWS_ID_PATTERN = /^[0-9A-HJKMNP-TV-Z]{26}$/;

export type Route =
  | { name: 'home' }
  | { name: 'games'; category: string | null; sort: Sort; query: string }
  | { name: 'library' }
  | { name: 'downloads' }
  | { name: 'settings' }
  | { name: 'news'; id: string | null }
  | { name: 'creator'; slug: string }
  | { name: 'game'; id: string };

export type LocationKind = 'push' | 'pop' | 'replace';

export interface RouterLocation {
  route: Route;
  hash: string;
  kind: LocationKind;
}

const HOME: Route = { name: 'home' };

export function gamesRoute(options: { category?: string | null; sort?: Sort; query?: string } = {}): Route {
  return { name: 'games', category: options.category ?? null, sort: options.sort ?? 'featured', query: options.query ?? '' };
}

export function creatorRoute(slug: string): Route {
  return { name: 'creator', slug };
}

function decodePart(part: string): string {
  try {
    return decodeURIComponent(part);
  } catch {
    return '';
  }
}

export function parseRoute(hash: string): Route {
  const raw = hash.startsWith('#') ? hash.slice(1) : hash;
  const cut = raw.indexOf('?');
  const path = cut < 0 ? raw : raw.slice(0, cut);
  const params = new URLSearchParams(cut < 0 ? '' : raw.slice(cut + 1));
  const parts = path.split('/').filter((p) => p !== '');
  const [first, second] = parts;
  switch (first) {
    case undefined:
      return HOME;
    case 'games': {
      const sort = params.get('sort');
      return gamesRoute({
        category: params.get('cat'),
        sort: sort !== null && (ALL_SORTS as readonly string[]).includes(sort) ? (sort as Sort) : 'featured',
        query: params.get('q') ?? '',
      });
    }
    case 'library':
    case 'downloads':
    case 'settings':
      return { name: first };
    case 'news':
      return { name: 'news', id: second !== undefined && NEWS_ID_PATTERN.test(second) ? second : null };
    case 'creator':
      return second !== undefined && ID_PATTERN.test(second) ? creatorRoute(second) : HOME;
    case 'game': {
      const id = second === undefined ? '' : decodePart(second);
      return ID_PATTERN.test(id) ? { name: 'game', id } : HOME;
    }
    default:
      return HOME;
  }
}

export function formatRoute(route: Route): string {
  switch (route.name) {
    case 'home':
      return '#/';
    case 'games': {
      const params = new URLSearchParams();
      if (route.category) params.set('cat', route.category);
      if (route.sort !== 'featured') params.set('sort', route.sort);
      if (route.query !== '') params.set('q', route.query);
      const query = params.toString();
      return query ? `#/games?${query}` : '#/games';
    }
    case 'game':
      return `#/game/${encodeURIComponent(route.id)}`;
    case 'news':
      return route.id ? `#/news/${route.id}` : '#/news';
    case 'creator':
      return `#/creator/${route.slug}`;
    default:
      return `#/${route.name}`;
  }
}

function readLocation(kind: LocationKind): RouterLocation {
  const hash = typeof window === 'undefined' ? '#/' : window.location.hash || '#/';
  const route = parseRoute(hash);
  return { route, hash: formatRoute(route), kind };
}

let location: RouterLocation = readLocation('pop');
const listeners = new Set<() => void>();

function update(next: RouterLocation): void {
  location = next;
  for (const listener of [...listeners]) listener();
}

function onHistoryChange(): void {
  const next = readLocation('pop');
  if (next.hash !== location.hash) update(next);
}

if (typeof window !== 'undefined') {
  window.addEventListener('popstate', onHistoryChange);
  window.addEventListener('hashchange', onHistoryChange);
}

export function navigate(route: Route, options: { replace?: boolean } = {}): void {
  const hash = formatRoute(route);
  if (hash === location.hash) return;
  const url = `${window.location.pathname}${window.location.search}${hash}`;
  if (options.replace) window.history.replaceState(null, '', url);
  else window.history.pushState(null, '', url);
  update({ route, hash, kind: options.replace ? 'replace' : 'push' });
}

export function goBack(fallback: Route = HOME): void {
  if (window.history.length > 1) window.history.back();
  else navigate(fallback, { replace: true });
}

export function subscribeRoute(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function currentLocation(): RouterLocation {
  return location;
}

export function currentRoute(): Route {
  return location.route;
}

export function useRouteState(): RouterLocation {
  return useSyncExternalStore(subscribeRoute, currentLocation, currentLocation);
}

export function useRoute(): Route {
  return useRouteState().route;
}
