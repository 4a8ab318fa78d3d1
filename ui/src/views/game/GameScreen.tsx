// The game screen: everything about one game and where it is installed, played and removed.
import './game.css';
import { useEffect, useState, type ComponentType, type CSSProperties } from 'react';
import { openGameFolder, openLink, refreshCommunity, trackView, uninstallGame, verifyGame } from '../../core/actions';
import { localizedText } from '../../core/i18n';
import { gamesRoute, goBack, type Route } from '../../core/routes';
import { titleCase } from '../../core/gameModel';
import { ConfirmDialog } from '../../elements/ConfirmDialog';
import { EmptyState } from '../../elements/EmptyState';
import { Icon } from '../../elements/Icon';
import { OverflowMenu, type MenuItem } from '../../elements/OverflowMenu';
import { pictureSet } from '../../elements/pictures';
import { PosterImage } from '../../elements/PosterImage';
import { RouteLink } from '../../elements/RouteLink';
import { DetailSkeleton } from '../../elements/skeletons';
import { splitParagraphs } from '../../elements/textRules';
import { appStore, type AppState } from '../../core/appState';
import { useStore } from '../../core/store';
import { BUSY_STATES, infoRows, releaseNoteLines, statusNote } from './detailModel';
import { GameActionButton } from './GameActionButton';
import { useCatalogGame, useEdition, useGameView, useI18n, usePhase } from './hooks';
import { CreditLine, GameLive, ScreenshotViewer } from './parts';

/** Slots of the community views on the game screen, filled by their module. */
export const GAME_SLOTS: {
  ratingBadge?: ComponentType<{ gameId: string }>;
  communitySection?: ComponentType<{ gameId: string }>;
} = {};

const DETAIL_POSTER_SIZES = '(min-width: 2400px) 360px, (min-width: 1600px) 300px, 240px';

const selectCategories = (s: AppState) => s.catalog?.categories ?? null;

export function GameScreen({ route }: { route: Route }) {
  const id = route.name === 'game' ? route.id : '';
  const phase = usePhase();
  const view = useGameView(id);
  const game = useCatalogGame(id);
  const exists = !!game || !!view.installed;
  const loaded = phase !== 'loading';

  useEffect(() => {
    if (loaded && exists) trackView(id);
  }, [loaded, exists, id]);
  useEffect(() => {
    if (loaded) void refreshCommunity();
  }, [loaded, id]);

  if (!loaded) return <DetailSkeleton />;
  if (!exists) return <GameNotFound />;
  return <GameDetail gameId={id} />;
}

function GameNotFound() {
  const { t } = useI18n();
  return (
    <EmptyState
      level={1}
      icon="search"
      title={t.game.notFoundTitle}
      hint={t.game.notFoundHint}
      action={
        <RouteLink className="btn btn--primary" route={gamesRoute()}>
          {t.game.notFoundAction}
        </RouteLink>
      }
    />
  );
}

function GameDetail({ gameId }: { gameId: string }) {
  const i18n = useI18n();
  const { t, fmt, lang } = i18n;
  const view = useGameView(gameId);
  const game = useCatalogGame(gameId);
  const edition = useEdition();
  const categories = useStore(appStore, selectCategories);
  const [shot, setShot] = useState<number | null>(null);
  const [confirming, setConfirming] = useState(false);

  const title = (game && localizedText(game.title, lang).text) || titleCase(gameId);
  const installed = view.installed;
  const busy = BUSY_STATES.has(view.state);
  const banner = game?.banner ?? null;
  const bannerSet = banner ? pictureSet([banner.medium, banner.large]) : null;
  const tagline = localizedText(game?.short_description, lang);
  const description = localizedText(game?.description, lang);
  const paragraphs = splitParagraphs(description.text);
  const notes = releaseNoteLines(localizedText(game?.release?.notes, lang).text);
  const shots = game?.screenshots ?? [];
  const rows = infoRows(game, view, i18n);
  const note = statusNote(game, view, edition, t);
  const RatingBadge = GAME_SLOTS.ratingBadge;
  const CommunitySection = GAME_SLOTS.communitySection;
  const langOf = (textLang: string) => (textLang !== lang ? textLang : undefined);

  const menu: MenuItem[] = [{ id: 'verify', label: t.action.verify, icon: 'shield', disabled: busy, onSelect: () => void verifyGame(gameId) }];
  if (edition !== 'store') {
    menu.push(
      { id: 'folder', label: t.action.openFolder, icon: 'folder', onSelect: () => void openGameFolder(gameId) },
      { id: 'uninstall', label: t.action.uninstall, icon: 'trash', danger: true, disabled: busy, onSelect: () => setConfirming(true) },
    );
  }
  const tags = (game?.categories ?? [])
    .map((cid) => categories?.find((c) => c.id === cid))
    .filter((c): c is NonNullable<typeof c> => !!c);

  return (
    <article className="game" aria-labelledby="detail-title">
      {bannerSet && banner ? (
        <div className="game__backdrop" aria-hidden="true">
          <img
            className="game__backdrop-img"
            src={banner.large.url}
            srcSet={bannerSet.srcSet}
            sizes={bannerSet.srcSet ? '100vw' : undefined}
            alt=""
            draggable={false}
            style={{ '--fx': `${banner.focus.x * 100}%`, '--fy': `${banner.focus.y * 100}%` } as CSSProperties}
          />
        </div>
      ) : null}
      <button type="button" className="btn btn--quiet back-button" onClick={() => goBack(gamesRoute())}>
        <Icon name="arrowLeft" />
        <span>{t.nav.back}</span>
      </button>
      <header className="game-head">
        <div className="game-head__poster">
          <PosterImage game={game} title={title} sizes={DETAIL_POSTER_SIZES} eager />
        </div>
        <div className="game-head__text">
          {tags.length > 0 ? (
            <ul className="game-tags" aria-label={t.game.field.categories}>
              {tags.map((c) => {
                const name = localizedText(c.name, lang);
                return (
                  <li key={c.id}>
                    <RouteLink className="chip chip--sm" route={gamesRoute({ category: c.slug })} lang={langOf(name.lang)}>
                      <span className="chip__name">{name.text}</span>
                    </RouteLink>
                  </li>
                );
              })}
            </ul>
          ) : null}
          <h1 className="game-head__title" id="detail-title">
            {title}
          </h1>
          {game ? <CreditLine game={game} /> : null}
          {RatingBadge ? <RatingBadge gameId={gameId} /> : null}
          <GameLive gameId={gameId} />
          {tagline.text.trim() ? (
            <p className="game-head__tagline" lang={langOf(tagline.lang)}>
              {tagline.text}
            </p>
          ) : null}
          {!game ? <p className="note note--info">{t.library.removedFromCatalog}</p> : null}
          <div className="game-head__actions">
            <GameActionButton gameId={gameId} size="lg" controls />
            {game?.has_trailer ? (
              <button type="button" className="btn btn--ghost btn--lg" onClick={() => void openLink('trailer', gameId)}>
                <Icon name="film" />
                <span>{t.action.trailer}</span>
                <Icon name="external" className="icon--sm" />
              </button>
            ) : null}
            {installed ? <OverflowMenu label={t.common.moreActions} items={menu} /> : null}
          </div>
          {note ? (
            <p className={`note note--${note.tone}`} role="status">
              <Icon name={note.icon} />
              <span>{note.text}</span>
            </p>
          ) : null}
          {installed ? <p className="game-head__installed">{`${t.game.installedLine(installed.version)}${t.common.separator}${fmt.bytes(installed.size_bytes)}`}</p> : null}
        </div>
      </header>
      {paragraphs.length > 0 || notes.length > 0 || shots.length > 0 || rows.length > 0 ? (
        <div className="game-body">
          <div className="game-body__main">
            {paragraphs.length > 0 ? (
              <section aria-labelledby="detail-about">
                <h2 id="detail-about">{t.game.about}</h2>
                <div lang={langOf(description.lang)}>
                  {paragraphs.map((p, i) => (
                    <p key={i}>{p}</p>
                  ))}
                </div>
              </section>
            ) : null}
            {shots.length > 0 ? (
              <section aria-labelledby="detail-shots">
                <h2 id="detail-shots">{t.game.screenshots}</h2>
                <ul className="shots">
                  {shots.map((s, i) => (
                    <li key={`${s.thumb.url}-${i}`}>
                      <button type="button" className="shots__button" aria-label={t.game.openScreenshot(i + 1)} onClick={() => setShot(i)}>
                        <img className="shots__img" src={s.thumb.url} alt="" loading="lazy" decoding="async" draggable={false} />
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}
            {notes.length > 0 ? (
              <section aria-labelledby="detail-notes">
                <h2 id="detail-notes">
                  {t.game.releaseNotes}
                  {game?.release ? `${t.common.separator}${t.common.versionShort(game.release.version)}` : ''}
                </h2>
                <ul className="release-notes">
                  {notes.map((line, i) => (
                    <li key={i}>{line}</li>
                  ))}
                </ul>
              </section>
            ) : null}
          </div>
          {rows.length > 0 ? (
            <aside className="game-body__info" aria-labelledby="detail-info">
              <h2 id="detail-info">{t.game.info}</h2>
              <dl className="info-rows">
                {rows.map((row) => (
                  <div key={row.key} className="info-rows__row" data-row={row.key}>
                    <dt>{row.label}</dt>
                    <dd lang={row.lang}>{row.value}</dd>
                  </div>
                ))}
              </dl>
            </aside>
          ) : null}
        </div>
      ) : null}
      {game && CommunitySection ? <CommunitySection gameId={gameId} /> : null}
      {shot !== null ? <ScreenshotViewer shots={shots} index={shot} title={title} onIndex={setShot} onClose={() => setShot(null)} /> : null}
      <ConfirmDialog
        open={confirming}
        title={t.game.uninstallTitle(title)}
        body={t.game.uninstallBody}
        confirmLabel={t.game.uninstallConfirm}
        tone="danger"
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false);
          void uninstallGame(gameId);
        }}
      />
    </article>
  );
}
