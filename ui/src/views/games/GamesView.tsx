// The games screen: category chips, sort order, and the grid of results.
import { useEffect, useMemo, useState } from 'react';
import { appStore, type AppState } from '../../core/appState';
import { gameIdsOf } from '../../core/catalogOrders';
import { localizedText } from '../../core/i18n';
import { whenIdle } from '../../core/idle';
import { searchList } from '../../core/search';
import { gamesRoute, navigate, type Route, type Sort } from '../../core/routes';
import { useStore } from '../../core/store';
import type { Catalog } from '../../core/types';
import { EmptyState } from '../../elements/EmptyState';
import { SelectField } from '../../elements/SelectField';
import { GridSkeleton } from '../../elements/skeletons';
import { CatalogGate } from '../../frame/CatalogGate';
import { rankingsOf, useI18n } from '../game/hooks';
import { categoryChips, createTypingSearch, currentCategory, effectiveSort, sortChoices, sortedGames } from './gamesModel';
import { GameGrid } from './PosterCard';

type GamesRoute = Extract<Route, { name: 'games' }>;

const selectRankings = (s: AppState) => rankingsOf(s.community);

export function GamesView({ route }: { route: Route }) {
  const games = route.name === 'games' ? route : (gamesRoute() as GamesRoute);
  return <CatalogGate skeleton={<GridSkeleton />} render={(catalog) => <GamesScreen catalog={catalog} route={games} />} />;
}

function GamesScreen({ catalog, route }: { catalog: Catalog; route: GamesRoute }) {
  const { t, fmt, lang } = useI18n();
  const rankings = useStore(appStore, selectRankings);
  const category = currentCategory(catalog, route.category);
  const sort = effectiveSort(route.sort, rankings);
  const query = route.query.trim();
  const chips = useMemo(() => categoryChips(catalog), [catalog]);
  const [search] = useState(createTypingSearch);
  const sorted = useMemo(() => sortedGames(catalog, category, sort, lang, rankings), [catalog, category, sort, lang, rankings]);
  // The search list of this order is ready before the first keystroke.
  useEffect(() => whenIdle(() => searchList(sorted)), [sorted]);
  const ids = useMemo(() => {
    const found = search(sorted, route.query);
    return found === sorted ? gameIdsOf(sorted) : found.map((g) => g.id);
  }, [search, sorted, route.query]);
  const title = query ? t.search.resultsFor(query) : t.games.title;
  const replace = (next: { category?: string | null; sort?: Sort; query?: string }) =>
    navigate(
      gamesRoute({
        category: next.category !== undefined ? next.category : route.category,
        sort: next.sort ?? route.sort,
        query: next.query ?? route.query,
      }),
      { replace: true },
    );
  return (
    <div className="games">
      <header className="screen__head">
        <h1 className="screen__title">{title}</h1>
        <p className="screen__meta" aria-live="polite">
          {t.common.gamesCount(ids.length)}
        </p>
      </header>
      <div className="games__toolbar">
        <div className="chips" role="group" aria-label={t.games.categoriesLabel} data-pad-tabs="">
          <button type="button" className="chip" aria-pressed={!category} onClick={() => replace({ category: null })}>
            <span>{t.games.allCategories}</span>
            <span className="chip__count">{fmt.number(catalog.games.length)}</span>
          </button>
          {chips.map(({ category: c, count }) => {
            const name = localizedText(c.name, lang);
            return (
              <button
                key={c.id}
                type="button"
                className="chip"
                aria-pressed={category?.id === c.id}
                onClick={() => replace({ category: c.slug })}
              >
                <span className="chip__name" lang={name.lang !== lang ? name.lang : undefined}>
                  {name.text}
                </span>
                <span className="chip__count">{fmt.number(count)}</span>
              </button>
            );
          })}
        </div>
        <label className="games__sort">
          <span className="games__sort-label">{t.games.sortLabel}</span>
          <SelectField
            id="games-sort"
            value={sort}
            onChange={(value) => replace({ sort: value as Sort })}
            options={sortChoices(rankings).map((s) => ({ value: s, label: t.games.sort[s] }))}
          />
        </label>
      </div>
      {ids.length > 0 ? (
        <GameGrid gameIds={ids} label={query ? title : t.games.gridLabel} />
      ) : query ? (
        <EmptyState
          icon="search"
          title={`${t.search.noResultTitle}${t.common.separator}${query}`}
          hint={t.search.noResultHint}
          action={
            <button type="button" className="btn btn--ghost" onClick={() => navigate(gamesRoute(), { replace: true })}>
              {t.search.showAll}
            </button>
          }
        />
      ) : (
        <EmptyState
          title={t.games.emptyCategoryTitle}
          hint={t.games.emptyCategoryHint}
          action={
            <button type="button" className="btn btn--ghost" onClick={() => replace({ category: null })}>
              {t.search.showAll}
            </button>
          }
        />
      )}
    </div>
  );
}
