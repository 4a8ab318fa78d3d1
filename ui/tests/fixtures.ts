// Catalogue builders shared by the page tests and benchmarks.
import type { Catalog, CatalogGame } from '../src/core/types';

export function game(id: string, extra: Partial<CatalogGame> = {}): CatalogGame {
  return {
    id,
    title: { fr: id, en: null },
    short_description: { fr: '', en: null },
    description: null,
    categories: [],
    poster: null,
    banner: null,
    screenshots: [],
    has_trailer: false,
    players: null,
    controller_support: null,
    age_rating: null,
    min_requirements: null,
    release_date: null,
    published_at: '2026-01-01T00:00:00Z',
    updated_at: '',
    position: 0,
    release: { id: '01J0000000000000000000000A', version: '1.0.0', revision: 1, size: 100, unpacked_size: 200, published_at: '', notes: null },
    creators: [],
    credit_style: 'game_by',
    ...extra,
  };
}

export function catalog(games: CatalogGame[], extra: Partial<Catalog> = {}): Catalog {
  return {
    schema: 1,
    generated_at: '',
    new_badge_days: 30,
    launcher: { latest_version: null },
    categories: [],
    featured_game_id: null,
    games,
    ...extra,
  };
}
