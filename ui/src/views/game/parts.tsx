// Pieces of the game screen's head: the credit line, the live count, the screenshot viewer.
import { Fragment, type KeyboardEvent } from 'react';
import { openChat } from '../../core/actions';
import { creatorRoute } from '../../core/routes';
import type { CatalogGame } from '../../core/types';
import { Icon } from '../../elements/Icon';
import { ModalDialog } from '../../elements/ModalDialog';
import { RouteLink } from '../../elements/RouteLink';
import { creditLead, creditWords } from './detailModel';
import { useI18n, useLoungeAvailable, usePlayingCount } from './hooks';

export function CreditLine({ game }: { game: CatalogGame }) {
  const { t, lang } = useI18n();
  const creators = [...game.creators.filter((c) => c.main), ...game.creators.filter((c) => !c.main)];
  const first = creators[0];
  if (!first) return null;
  const style = game.credit_style === 'created_by' || game.credit_style === 'developed_by' ? game.credit_style : 'game_by';
  const lead = creditLead(creditWords(t.community.credit[style]), first.name, lang);
  return (
    <p className="credit-line">
      {lead.text}
      {lead.space ? ' ' : ''}
      {creators.map((c, i) => (
        <Fragment key={`${c.slug}-${i}`}>
          {i === 0 ? '' : i === creators.length - 1 ? ` ${t.community.and} ` : ', '}
          <RouteLink route={creatorRoute(c.slug)}>{c.name}</RouteLink>
        </Fragment>
      ))}
    </p>
  );
}

export function GameLive({ gameId }: { gameId: string }) {
  const { t } = useI18n();
  const playing = usePlayingCount(gameId);
  const lounge = useLoungeAvailable();
  if (playing === null && !lounge) return null;
  return (
    <div className="game-live">
      {playing !== null && playing > 0 ? (
        <span className="game-live__count" role="img" aria-label={t.live.playingSpoken(playing)}>
          <span className="live-dot" />
          <span aria-hidden="true">{t.live.playing(playing)}</span>
        </span>
      ) : null}
      {lounge ? (
        <button type="button" className="btn btn--quiet btn--sm" onClick={() => openChat(gameId)}>
          <Icon name="chat" />
          <span>{t.live.findPlayers}</span>
        </button>
      ) : null}
    </div>
  );
}

export interface ScreenshotViewerProps {
  shots: CatalogGame['screenshots'];
  index: number;
  title: string;
  onIndex: (index: number) => void;
  onClose: () => void;
}

/** The picture a viewer key moves to, with wrap-around; null for other keys. */
export function viewerIndex(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowRight':
      return (index + 1) % count;
    case 'ArrowLeft':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export function ScreenshotViewer({ shots, index, title, onIndex, onClose }: ScreenshotViewerProps) {
  const { t } = useI18n();
  const count = shots.length;
  const shot = shots[index];
  const onKeyDown = (event: KeyboardEvent<HTMLDialogElement>) => {
    const next = viewerIndex(event.key, index, count);
    if (next === null) return;
    event.preventDefault();
    event.stopPropagation();
    onIndex(next);
  };
  return (
    <ModalDialog open={!!shot} onClose={onClose} label={t.game.viewerLabel} onKeyDown={onKeyDown} className="viewer">
      {shot ? (
        <figure className="viewer__figure">
          <img className="viewer__img" src={shot.full.url} alt={t.game.screenshotAlt(title, index + 1)} draggable={false} />
        </figure>
      ) : null}
      <div className="viewer__bar">
        {count > 1 ? (
          <button type="button" className="icon-btn icon-btn--lg" aria-label={t.game.viewerPrevious} title={t.game.viewerPrevious} onClick={() => onIndex((index - 1 + count) % count)}>
            <Icon name="chevronLeft" />
          </button>
        ) : null}
        <p className="viewer__counter" aria-live="polite">
          {t.game.viewerCounter(index + 1, count)}
        </p>
        {count > 1 ? (
          <button type="button" className="icon-btn icon-btn--lg" aria-label={t.game.viewerNext} title={t.game.viewerNext} onClick={() => onIndex((index + 1) % count)}>
            <Icon name="chevronRight" />
          </button>
        ) : null}
        <button type="button" className="icon-btn icon-btn--lg viewer__close" aria-label={t.common.close} title={t.common.close} onClick={onClose}>
          <Icon name="close" />
        </button>
      </div>
    </ModalDialog>
  );
}
