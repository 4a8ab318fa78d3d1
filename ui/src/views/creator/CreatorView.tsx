// A creator's page: who they are, their links and their games.
import './creator.css';
import { useEffect, useState } from 'react';
import { getCreator, openCreatorLink } from '../../core/actions';
import { appStore, type AppState } from '../../core/appState';
import { localizedText } from '../../core/i18n';
import { gamesRoute, goBack, type Route } from '../../core/routes';
import { useStore } from '../../core/store';
import type { Catalog, CatalogCreator, LocalizedText } from '../../core/types';
import { EmptyState } from '../../elements/EmptyState';
import { Icon } from '../../elements/Icon';
import { RouteLink } from '../../elements/RouteLink';
import { GridSkeleton } from '../../elements/skeletons';
import { splitParagraphs } from '../../elements/textRules';
import { CatalogGate } from '../../frame/CatalogGate';
import { useI18n } from '../game/hooks';
import { GameGrid } from '../games/PosterCard';

export interface CreatorReply {
  name?: string;
  kind?: string;
  real_name?: string | null;
  bio?: LocalizedText | null;
  avatar?: { url?: string } | null;
  links?: { kind: string; host: string; index: number }[];
}

type Request = { state: 'loading' } | { state: 'done'; creator: CreatorReply } | { state: 'failed'; code: string };

/** The creator's first entry in the catalogue and the catalogue games that list the slug. */
export function catalogCreator(catalog: Catalog, slug: string): { fallback: CatalogCreator | null; gameIds: string[] } {
  let fallback: CatalogCreator | null = null;
  const gameIds: string[] = [];
  for (const game of catalog.games) {
    const entry = game.creators.find((c) => c.slug === slug);
    if (!entry) continue;
    fallback ??= entry;
    gameIds.push(game.id);
  }
  return { fallback, gameIds };
}

/** Of the non-blank French and English texts, the one in the interface language, else the first. */
export function biography(bio: LocalizedText | null | undefined, lang: string): { text: string; lang: string } | null {
  const texts = (['fr', 'en'] as const)
    .map((code) => ({ text: typeof bio?.[code] === 'string' ? (bio[code] as string) : '', lang: code }))
    .filter((x) => x.text.trim() !== '');
  return texts.find((x) => x.lang === lang) ?? texts[0] ?? null;
}

const KINDS = ['person', 'studio', 'collective'] as const;
const asKind = (kind: unknown): (typeof KINDS)[number] | null => (KINDS as readonly unknown[]).includes(kind) ? (kind as (typeof KINDS)[number]) : null;

export function CreatorView({ route }: { route: Route }) {
  const slug = route.name === 'creator' ? route.slug : '';
  const { t } = useI18n();
  const [request, setRequest] = useState<Request>({ state: 'loading' });
  useEffect(() => {
    let live = true;
    setRequest({ state: 'loading' });
    void getCreator(slug).then((reply) => {
      if (!live) return;
      if (reply.ok) setRequest({ state: 'done', creator: ((reply as { creator?: CreatorReply }).creator ?? {}) as CreatorReply });
      else setRequest({ state: 'failed', code: reply.error.code });
    });
    return () => {
      live = false;
    };
  }, [slug]);
  return (
    <div className="creator">
      <button type="button" className="btn btn--quiet back-button" onClick={() => goBack(gamesRoute())}>
        <Icon name="arrowLeft" />
        <span>{t.nav.back}</span>
      </button>
      <CatalogGate skeleton={<GridSkeleton />} render={(catalog) => <CreatorPage catalog={catalog} slug={slug} request={request} />} />
    </div>
  );
}

const selectLang = (s: AppState) => s.lang;

function CreatorPage({ catalog, slug, request }: { catalog: Catalog; slug: string; request: Request }) {
  useStore(appStore, selectLang);
  const { t, lang } = useI18n();
  const texts = t.community.creatorPage;
  const { fallback, gameIds } = catalogCreator(catalog, slug);
  const reply = request.state === 'done' ? request.creator : null;
  if (!reply && !fallback) {
    if (request.state === 'loading') return <GridSkeleton />;
    return (
      <EmptyState
        level={1}
        icon="search"
        title={texts.notFoundTitle}
        hint={texts.notFoundHint}
        action={
          <RouteLink className="btn btn--primary" route={gamesRoute()}>
            {t.game.notFoundAction}
          </RouteLink>
        }
      />
    );
  }
  const name = reply?.name || fallback?.name || slug;
  const kind = asKind(reply?.kind) ?? asKind(fallback?.kind) ?? 'person';
  const avatar = typeof reply?.avatar?.url === 'string' && reply.avatar.url !== '' ? reply.avatar.url : null;
  const bio = biography(reply?.bio, lang);
  const links = reply?.links ?? [];
  const linkKinds: Record<string, string> = texts.linkKinds;
  return (
    <article className="creator-page" aria-labelledby="creator-title">
      <header className="creator-page__head">
        {avatar ? (
          <img className="creator-page__avatar" src={avatar} width={160} height={160} alt={texts.avatarAlt(name)} draggable={false} />
        ) : (
          <span className="creator-page__avatar creator-page__avatar--empty" aria-hidden="true">
            <Icon name="user" />
          </span>
        )}
        <div className="creator-page__text">
          <p className="creator-page__kicker">{texts.kinds[kind]}</p>
          <h1 id="creator-title">{name}</h1>
          {reply?.real_name ? <p className="creator-page__real">{texts.realName(reply.real_name)}</p> : null}
          <p className="creator-page__count">{texts.gamesCount(gameIds.length)}</p>
          {links.length > 0 ? (
            <ul className="creator-page__links" aria-label={texts.links}>
              {links.map((link) => {
                const kindText = linkKinds[link.kind] ?? texts.linkKinds.other;
                return (
                  <li key={link.index}>
                    <button
                      type="button"
                      className="btn btn--ghost btn--sm"
                      aria-label={texts.linkLabel(kindText, link.host)}
                      onClick={() => void openCreatorLink(slug, link.index)}
                    >
                      <span>{kindText}</span>
                      <Icon name="external" />
                    </button>
                  </li>
                );
              })}
            </ul>
          ) : null}
        </div>
      </header>
      {bio ? (
        <div className="creator-page__bio" lang={bio.lang !== lang ? bio.lang : undefined}>
          {splitParagraphs(bio.text).map((p, i) => (
            <p key={i}>{p}</p>
          ))}
        </div>
      ) : null}
      {request.state === 'failed' ? (
        <p className="note note--info">
          <Icon name={request.code === 'network' ? 'offline' : 'info'} />
          <span>{request.code === 'network' ? texts.offline : texts.unavailable}</span>
        </p>
      ) : null}
      {gameIds.length > 0 ? (
        <section aria-labelledby="creator-games">
          <h2 id="creator-games">{texts.games}</h2>
          <GameGrid gameIds={gameIds} label={texts.games} />
        </section>
      ) : null}
    </article>
  );
}
