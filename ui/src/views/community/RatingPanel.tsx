// The game's rating: its average and distribution, and the player's own score.
import { useState, type CSSProperties } from 'react';
import { rateGame } from '../../core/actions';
import { serviceErrorText } from '../../elements/textRules';
import { Icon } from '../../elements/Icon';
import { useI18n } from '../game/hooks';
import { distributionShares, hasPlayed, myRating, scoreName, useCommunity, useGameStats } from './model';
import { StarInput, StarRow } from './Stars';

type Outcome = { tone: 'ok' | 'error'; text: string } | null;

export function RatingPanel({ gameId, title }: { gameId: string; title: string }) {
  const { t, fmt } = useI18n();
  const community = useCommunity();
  const stats = useGameStats(gameId);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  if (!stats) return null;
  const played = hasPlayed(community, gameId);
  const mine = myRating(community, gameId);
  const rated = stats.average !== null && stats.count > 0;

  const rate = async (score: number | null) => {
    setBusy(true);
    const reply = await rateGame(gameId, score);
    setBusy(false);
    if (reply.ok) setOutcome({ tone: 'ok', text: score === null ? t.community.ratingRemoved : t.community.ratingSaved(scoreName(t, score)) });
    else setOutcome({ tone: 'error', text: reply.error.code === 'network' ? t.community.rateNeedsConnection : serviceErrorText(t, reply.error) });
  };

  const shares = distributionShares(stats.distribution);
  return (
    <section className="rating-panel" aria-label={t.community.yourRating}>
      <div className="rating-panel__head">
        {rated ? (
          <>
            <span className="rating-panel__average tabular" aria-hidden="true">
              {fmt.rating(stats.average ?? 0)}
            </span>
            <StarRow value={stats.average ?? 0} size="lg" />
            <p className="rating-panel__count">
              <span className="sr-only">{t.community.summarySpoken(fmt.rating(stats.average ?? 0), stats.count)}</span>
              <span aria-hidden="true">{t.community.summary(fmt.rating(stats.average ?? 0), stats.count)}</span>
            </p>
          </>
        ) : (
          <>
            <StarRow value={0} size="lg" />
            <p className="rating-panel__count">{t.community.notRated}</p>
          </>
        )}
      </div>
      {stats.count > 0 ? (
        <ul className="rating-bars" aria-label={t.community.distribution}>
          {[5, 4, 3, 2, 1, 0].map((score) => {
            const share = shares[score] ?? 0;
            const count = stats.distribution[score] ?? 0;
            return (
              <li key={score} className="rating-bars__row">
                <span className="sr-only">{t.community.distributionRow(score, count, fmt.percent(share))}</span>
                <span className="rating-bars__score tabular" aria-hidden="true">
                  {score}
                  <Icon name="star" />
                </span>
                <span className="rating-bars__track" aria-hidden="true">
                  <span className="rating-bars__fill" style={{ '--w': `${Math.round(share * 1000) / 10}%` } as CSSProperties} />
                </span>
                <span className="rating-bars__count tabular" aria-hidden="true">
                  {fmt.number(count)}
                </span>
              </li>
            );
          })}
        </ul>
      ) : null}
      <div className="rating-panel__mine">
        <h3 className="rating-panel__title">{t.community.yourRating}</h3>
        <StarInput value={mine} label={t.community.rateGroup(title)} disabled={!played} busy={busy} onChange={(score) => void rate(score)} />
        {played ? (
          <p className="rating-panel__hint">{t.community.rateHint}</p>
        ) : (
          <p className="note note--info">
            <Icon name="info" />
            <span>{t.community.playFirst}</span>
          </p>
        )}
        {mine !== null ? (
          <button type="button" className="btn btn--quiet btn--sm" disabled={busy} onClick={() => void rate(null)}>
            {t.community.removeRating}
          </button>
        ) : null}
        <p className={outcome?.tone === 'error' ? 'rating-panel__status is-error' : 'rating-panel__status'} role="status">
          {outcome?.text ?? ''}
        </p>
      </div>
    </section>
  );
}
