// Simulated news feed and its read state.

import type { SimContext } from './context';
import { DAY_MS, catalogGame, refuse } from './context';
import { isoSeconds, newsId } from './random';

export interface NewsState {
  read: Set<string>;
}

const NEWS_ID = /^[0-9A-HJKMNP-TV-Z]{26}$/;
const NEWS_ACTIONS = ['view', 'open', 'cta'];

const KEPT_READ = 'news-read';

export function initialNews(ctx: SimContext): NewsState {
  const kept = ctx.kept.load(KEPT_READ);
  if (Array.isArray(kept)) return { read: new Set(kept.filter((id): id is string => typeof id === 'string' && NEWS_ID.test(id))) };
  return { read: new Set(ctx.data.DEMO_NEWS.filter((n) => n.read).map((n) => newsId(n.n))) };
}

function bannerFor(ctx: SimContext, gameId: string | null) {
  const catalog = ctx.state.catalog;
  const own = gameId ? catalogGame(ctx, gameId)?.banner : null;
  const fallback = (catalog?.featured_game_id ? catalogGame(ctx, catalog.featured_game_id) : catalog?.games[0])?.banner;
  const banner = own ?? fallback ?? null;
  if (!banner) return null;
  return { medium: { ...banner.medium }, large: { ...banner.large }, focus: { ...banner.focus }, shape: 'wide' };
}

function items(ctx: SimContext) {
  if (!ctx.state.catalog) return [];
  const now = ctx.state.startedAt;
  return ctx.data.DEMO_NEWS.map((n) => {
    const game = n.gameId ? catalogGame(ctx, n.gameId) : null;
    const gameId = game ? n.gameId : null;
    const action = n.action.kind === 'game' && !gameId ? { kind: 'details', label: null } : { kind: n.action.kind, label: n.action.label };
    return {
      link: n.action.kind === 'link' ? n.action.link : null,
      expiresMs: n.expiresDays === null ? null : now + n.expiresDays * DAY_MS,
      page: {
        id: newsId(n.n),
        category: n.category,
        title: n.title,
        summary: n.summary,
        body: n.body,
        published_at: isoSeconds(now - n.publishedDays * DAY_MS),
        expires_at: n.expiresDays === null ? null : isoSeconds(now + n.expiresDays * DAY_MS),
        pinned: n.pinned,
        priority: n.priority,
        game_id: gameId,
        game_title: game ? game.title : null,
        image: bannerFor(ctx, gameId),
        action,
      },
    };
  });
}

export function newsView(ctx: SimContext): unknown {
  const read = ctx.state.news.read;
  const now = ctx.clock.now();
  const shown = items(ctx)
    .filter((i) => i.expiresMs === null || i.expiresMs > now)
    .map((i) => ({ ...i.page, read: read.has(i.page.id) }));
  return { items: shown, unread: shown.filter((i) => !i.read).length, available: ctx.state.catalog !== null };
}

export function markNewsRead(ctx: SimContext, args: Record<string, unknown>): unknown {
  const ids = Array.isArray(args['ids']) ? args['ids'] : [];
  if (!ids.every((id) => typeof id === 'string' && NEWS_ID.test(id))) refuse('unknown', 'annonce inconnue');
  const marked = args['all'] === true ? items(ctx).map((i) => i.page.id) : (ids as string[]);
  for (const id of marked) ctx.state.news.read.add(id);
  ctx.kept.save(KEPT_READ, [...ctx.state.news.read]);
  const view = newsView(ctx);
  ctx.emit('news-updated', view);
  return view;
}

export function trackNews(ctx: SimContext, args: Record<string, unknown>): null {
  const id = args['news_id'];
  const action = args['action'];
  if (typeof id !== 'string' || !NEWS_ID.test(id) || typeof action !== 'string' || !NEWS_ACTIONS.includes(action))
    refuse('unknown', "mesure d'annonce invalide");
  ctx.logAction(`annonce ${id} : ${action}`);
  return null;
}

export function openNewsLink(ctx: SimContext, args: Record<string, unknown>): null {
  const item = items(ctx).find((i) => i.page.id === args['news_id']);
  if (!item?.link) refuse('unknown', 'aucun lien pour cette annonce');
  ctx.logAction(`ouverture de ${item.link}`);
  return null;
}
