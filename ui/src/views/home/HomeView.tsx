// The home screen: the featured game, the news row and the rows of games.
import './home.css';
import { useMemo, type CSSProperties } from 'react';
import { appStore, type AppState } from '../../core/appState';
import { featuredGame } from '../../core/catalog';
import { localizedText } from '../../core/i18n';
import { gamesRoute } from '../../core/routes';
import { lastOf, useStore } from '../../core/store';
import type { Catalog, CatalogGame } from '../../core/types';
import { useDrawnLater } from '../../elements/drawnLater';
import { pictureSet } from '../../elements/pictures';
import { RouteLink } from '../../elements/RouteLink';
import { HomeSkeleton } from '../../elements/skeletons';
import { CatalogGate } from '../../frame/CatalogGate';
import { GameActionButton } from '../game/GameActionButton';
import { rankingsOf, useI18n } from '../game/hooks';
import { GameRow } from '../games/PosterCard';
import { NewsRow } from '../news/NewsCards';
import { homeRows, homeSlots, installedSignature, topRatedIds } from './homeRows';

const lastSignature = lastOf(installedSignature);
const selectSignature = (s: AppState) => lastSignature(s.views);
const selectRankings = (s: AppState) => rankingsOf(s.community);
const selectHasNews = (s: AppState) => (s.news?.items.length ?? 0) > 0;

/**
 * Rows drawn with the first screen; those below wait for the frame after it,
 * holding their place so the page keeps its height for scroll restoration.
 */
export const FIRST_SLOTS = 2;

export function HomeView() {
  const { t } = useI18n();
  return (
    <div className="home">
      <h1 className="sr-only">{t.nav.home}</h1>
      <CatalogGate skeleton={<HomeSkeleton />} render={(catalog) => <HomeScreen catalog={catalog} />} />
    </div>
  );
}

function HomeScreen({ catalog }: { catalog: Catalog }) {
  const { t, lang } = useI18n();
  const signature = useStore(appStore, selectSignature);
  const rankings = useStore(appStore, selectRankings);
  const hasNews = useStore(appStore, selectHasNews);
  // The rows follow the catalogue and the installed games' signature, not every game event.
  const rows = useMemo(() => homeRows(catalog, appStore.getState().views, Date.now()), [catalog, signature]);
  const topRated = useMemo(() => topRatedIds(catalog, rankings), [catalog, rankings]);
  const featured = featuredGame(catalog);
  const slots = homeSlots(rows, hasNews, topRated);
  const drawn = useDrawnLater(slots.length, FIRST_SLOTS);
  return (
    <>
      {featured ? <HeroBanner game={featured} /> : null}
      <div className={featured ? 'rows' : 'rows rows--flush'}>
        {slots.map((slot, i) => {
          if (i >= drawn) return <div key={`pending-${i}`} className="row row--pending" aria-hidden="true" />;
          if (slot.kind === 'news') return <NewsRow key="news" />;
          if (slot.kind === 'topRated') {
            return (
              <GameRow
                key="top-rated"
                id="top-rated"
                title={t.community.rankings.topRatedRow}
                gameIds={slot.gameIds}
                action={
                  <RouteLink className="btn btn--quiet btn--sm" route={gamesRoute({ sort: 'top_rated' })}>
                    {t.common.seeAll}
                  </RouteLink>
                }
              />
            );
          }
          const { row } = slot;
          if (row.kind === 'category' && row.category) {
            const name = localizedText(row.category.name, lang);
            return (
              <GameRow
                key={row.id}
                id={row.id}
                title={name.text}
                titleLang={name.lang !== lang ? name.lang : undefined}
                gameIds={row.gameIds}
                action={
                  <RouteLink className="btn btn--quiet btn--sm" route={gamesRoute({ category: row.category.slug })}>
                    {t.common.seeAll}
                  </RouteLink>
                }
              />
            );
          }
          return (
            <GameRow key={row.id} id={row.id} title={row.kind === 'continue' ? t.home.continuePlaying : t.home.newReleases} gameIds={row.gameIds} />
          );
        })}
      </div>
    </>
  );
}

export function HeroBanner({ game }: { game: CatalogGame }) {
  const { t, lang } = useI18n();
  const banner = game.banner;
  if (!banner) return null;
  const set = pictureSet([banner.medium, banner.large]);
  const title = localizedText(game.title, lang);
  const tagline = localizedText(game.short_description, lang);
  return (
    <section className="hero" aria-label={t.home.heroLabel(title.text)}>
      <img
        className="hero__picture"
        src={banner.large.url}
        srcSet={set?.srcSet}
        sizes={set?.srcSet ? '100vw' : undefined}
        alt=""
        fetchPriority="high"
        draggable={false}
        style={{ '--fx': String(banner.focus.x), '--fy': String(banner.focus.y) } as CSSProperties}
      />
      <span className="hero__veil" aria-hidden="true" />
      <span className="hero__dots" aria-hidden="true" />
      <span className="hero__dissolve" aria-hidden="true" />
      <div className="hero__text">
        <p className="hero__kicker">{t.home.featured}</p>
        <h2 className="hero__title" lang={title.lang !== lang ? title.lang : undefined}>
          {title.text}
        </h2>
        {tagline.text.trim() ? (
          <p className="hero__tagline" lang={tagline.lang !== lang ? tagline.lang : undefined}>
            {tagline.text}
          </p>
        ) : null}
        <div className="hero__actions">
          <GameActionButton gameId={game.id} size="lg" />
          <RouteLink className="btn btn--ghost btn--lg" route={{ name: 'game', id: game.id }}>
            {t.common.details}
          </RouteLink>
        </div>
      </div>
    </section>
  );
}
