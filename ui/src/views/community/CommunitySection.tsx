// The community part of a game screen: rating, reviews and the feedback button.
import { useState } from 'react';
import { gameTitle } from '../../core/appState';
import { Icon } from '../../elements/Icon';
import { useI18n } from '../game/hooks';
import { FeedbackDialog } from './FeedbackDialog';
import { enabledOf, useCommunity } from './model';
import { RatingPanel } from './RatingPanel';
import { ReviewsPanel } from './ReviewsPanel';

export function CommunitySection({ gameId, title }: { gameId: string; title: string }) {
  const { t } = useI18n();
  const community = useCommunity();
  const [feedback, setFeedback] = useState(false);
  const enabled = enabledOf(community);
  if (!enabled.ratings && !enabled.reviews && !enabled.feedback) return null;
  return (
    <section className="community" aria-labelledby="detail-community">
      <h2 className="section-title" id="detail-community" tabIndex={-1}>
        {t.community.title}
      </h2>
      {enabled.ratings || enabled.reviews ? (
        <div className={enabled.ratings ? 'community-grid' : 'community-grid community-grid--single'}>
          {enabled.ratings ? <RatingPanel gameId={gameId} title={title} /> : null}
          {enabled.reviews ? <ReviewsPanel gameId={gameId} title={title} /> : null}
        </div>
      ) : null}
      {enabled.ratings || enabled.reviews ? <p className="community__note">{t.community.anonymous}</p> : null}
      {enabled.feedback ? (
        <>
          <button type="button" className="btn btn--ghost" onClick={() => setFeedback(true)}>
            <Icon name="wrench" />
            <span>{t.community.feedback.gameButton}</span>
          </button>
          <FeedbackDialog open={feedback} gameId={gameId} gameTitle={title} onClose={() => setFeedback(false)} />
        </>
      ) : null}
    </section>
  );
}

/** The game screen's community slot: the section titled with the game's title in the page's language. */
export function GameCommunitySection({ gameId }: { gameId: string }) {
  useI18n();
  return <CommunitySection gameId={gameId} title={gameTitle(gameId)} />;
}
