// The simulation's demo data set, as the launcher's core would hold it: the
// catalogue of each scenario, the installed games and everything the
// simulated services start from.

import type { Rng } from './random';
import { isoSeconds, releaseId } from './random';
import { avatarAddress, bannerAddress, posterAddress, screenshotAddress } from './pictures';
import type { DemoGame } from './demo-games';
import { DEMO_CATEGORIES, DEMO_GAMES, DEMO_INSTALLS, DEMO_REVOKED, FEATURED_GAME_ID, generatedGame } from './demo-games';
import { DEMO_CREATORS } from './demo-social';
import type { Catalog, CatalogGame, CatalogRelease, InstalledRecord } from './types';

export * from './demo-social';
export { DEMO_GAMES, DEMO_INSTALLS, DEMO_REVOKED } from './demo-games';

const MIB = 1048576;
const DAY = 86_400_000;

export type CatalogScenario = 'default' | 'large' | 'empty' | 'no-featured';

/** What the core keeps beside the catalogue document: trailer addresses and revoked revisions. */
export interface CatalogBuild {
  catalog: Catalog;
  trailers: Record<string, string>;
  revoked: Record<string, number[]>;
}

export const LARGE_CATALOG_SIZE = 200;

function mib(n: number): number {
  return Math.round(n * MIB);
}

function releaseOf(game: DemoGame, now: number): CatalogRelease | null {
  const r = game.release;
  if (!r) return null;
  return {
    id: releaseId(game.id, r.revision),
    version: r.version,
    revision: r.revision,
    size: mib(r.sizeMiB),
    unpacked_size: mib(r.unpackedMiB),
    published_at: isoSeconds(now - r.ageDays * DAY),
    notes: r.notes,
  };
}

function catalogGame(game: DemoGame, now: number): CatalogGame {
  const title = game.title.fr;
  const poster = game.poster ? posterAddress(game.id, title, game.art) : null;
  const banner = game.banner ? bannerAddress(game.id, game.art) : null;
  const shots = Array.from({ length: game.screenshots }, (_, i) => screenshotAddress(game.id, i + 1, game.art));
  const creators = game.creators.flatMap(({ slug, main }) => {
    const c = DEMO_CREATORS.find((x) => x.slug === slug);
    return c ? [{ slug, name: c.name, kind: c.kind, main }] : [];
  });
  return {
    id: game.id,
    title: game.title,
    short_description: game.short,
    description: game.description,
    categories: [...game.categories],
    poster: poster ? { small: { url: poster, width: 300, height: 450 }, large: { url: poster, width: 600, height: 900 } } : null,
    banner: banner
      ? { medium: { url: banner, width: 1280, height: 720 }, large: { url: banner, width: 1920, height: 1080 }, focus: { x: 0.69, y: 0.45 } }
      : null,
    screenshots: shots.map((url) => ({ thumb: { url, width: 480, height: 270 }, full: { url, width: 1920, height: 1080 } })),
    has_trailer: game.trailer !== null,
    players: game.players,
    controller_support: game.controller,
    age_rating: game.age,
    min_requirements: game.minRequirements,
    release_date: game.releaseDays === null ? null : isoSeconds(now - game.releaseDays * DAY).slice(0, 10),
    published_at: isoSeconds(now - game.publishedDays * DAY),
    updated_at: isoSeconds(now - game.updatedDays * DAY),
    position: game.position,
    release: releaseOf(game, now),
    platforms: game.release ? ['linux-x64'] : [],
    creators,
    credit_style: game.credit,
  };
}

/** The catalogue of a scenario, generated at `now`; the large one draws its extra games from `rng`. */
export function buildCatalog(scenario: CatalogScenario, now: number, rng: Rng): CatalogBuild {
  const games: DemoGame[] = scenario === 'empty' ? [] : [...DEMO_GAMES];
  if (scenario === 'large') {
    const seen = new Set(games.map((g) => g.id));
    for (let n = 1; games.length < LARGE_CATALOG_SIZE; n += 1) {
      const g = generatedGame(n, rng);
      if (!seen.has(g.id)) {
        seen.add(g.id);
        games.push(g);
      }
    }
  }
  const trailers: Record<string, string> = {};
  const revoked: Record<string, number[]> = {};
  for (const g of games) {
    if (g.trailer) trailers[g.id] = g.trailer;
    revoked[g.id] = [...(DEMO_REVOKED[g.id] ?? [])];
  }
  const catalog: Catalog = {
    schema: 1,
    generated_at: isoSeconds(now),
    new_badge_days: 30,
    launcher: { latest_version: '1.0.0' },
    categories: scenario === 'empty' ? [] : DEMO_CATEGORIES.map((c) => ({ ...c })),
    featured_game_id: scenario === 'default' || scenario === 'large' ? FEATURED_GAME_ID : null,
    games: games.map((g) => catalogGame(g, now)),
  };
  return { catalog, trailers, revoked };
}

/** The installed demo games, their folders under `libraryDir`. */
export function demoInstalls(libraryDir: string, now: number): InstalledRecord[] {
  return DEMO_INSTALLS.map((i) => ({
    game_id: i.gameId,
    release_id: releaseId(i.gameId, i.revision),
    version: i.version,
    revision: i.revision,
    install_dir: `${libraryDir}/Games/${i.gameId}`,
    size_bytes: mib(i.sizeMiB),
    installed_at: isoSeconds(now - i.installedDays * DAY),
    last_played_at: i.playedDays === null ? null : isoSeconds(now - i.playedDays * DAY - 3_600_000),
  }));
}

export function creatorAvatar(slug: string): string | null {
  const c = DEMO_CREATORS.find((x) => x.slug === slug);
  return c ? avatarAddress(c.name, c.hue) : null;
}
