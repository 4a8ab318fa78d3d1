// The published reviews, page by page, with the player's own review and its actions.
import { useEffect, useRef, useState } from 'react';
import { getReviews } from '../../core/actions';
import { Icon } from '../../elements/Icon';
import { splitParagraphs } from '../../elements/textRules';
import { useI18n } from '../game/hooks';
import { hasPlayed, hasReported, myReview, scoreName, useCommunity, useOnline } from './model';
import { ReportReviewDialog, WithdrawReviewDialog } from './ReviewActions';
import { ReviewDialog } from './ReviewDialog';
import { StarRow } from './Stars';

export interface Review {
  id: number;
  nickname: string | null;
  rating: number | null;
  published_at: string;
  body: string;
  language: string;
  experience?: { platform?: string; playtime?: string; controller?: boolean } | null;
  reply?: { as?: string; author?: string | null; body: string } | null;
}

export interface ReviewsPage {
  reviews: Review[];
  page: number;
  pages: number;
  total: number;
}

type Loaded = { page: ReviewsPage; cachedAt: string | null } | { error: string };

function readPage(reply: Record<string, unknown>): { page: ReviewsPage; cachedAt: string | null } {
  const raw = (reply['page'] ?? {}) as Partial<ReviewsPage>;
  return {
    page: {
      reviews: Array.isArray(raw.reviews) ? raw.reviews : [],
      page: typeof raw.page === 'number' ? raw.page : 1,
      pages: typeof raw.pages === 'number' ? raw.pages : 1,
      total: typeof raw.total === 'number' ? raw.total : 0,
    },
    cachedAt: typeof reply['cached_at'] === 'string' ? reply['cached_at'] : null,
  };
}

export function ReviewItem({ review, own, onReport }: { review: Review; own: boolean; onReport: (review: Review) => void }) {
  const { t, fmt, lang } = useI18n();
  const community = useCommunity();
  const author = review.nickname || t.community.anonymousPlayer;
  const experience = review.experience ?? {};
  const platforms: Record<string, string> = t.community.experience.platform;
  const playtimes: Record<string, string> = t.community.experience.playtime;
  const roles: Record<string, string> = t.community.reply;
  const role = (review.reply?.as && roles[review.reply.as]) || t.community.reply.team;
  const tags = [
    experience.platform && platforms[experience.platform],
    experience.playtime && playtimes[experience.playtime],
    experience.controller ? t.community.experience.controller : null,
  ].filter((x): x is string => !!x);
  return (
    <li className={own ? 'review is-mine' : 'review'}>
      <div className="review__head">
        <span className="review__author">{author}</span>
        {review.rating === null ? (
          <span className="review__rating">{t.community.reviewNoRating}</span>
        ) : (
          <span className="review__rating">
            <StarRow value={review.rating} />
            <span>{scoreName(t, review.rating)}</span>
          </span>
        )}
        <span className="review__date">{t.community.publishedOn(fmt.relativeDay(review.published_at))}</span>
      </div>
      <div className="review__body" lang={review.language && review.language !== lang ? review.language : undefined}>
        {splitParagraphs(review.body).map((p, i) => (
          <p key={i}>{p}</p>
        ))}
      </div>
      {tags.length ? (
        <ul className="review__tags">
          {tags.map((tag) => (
            <li key={tag} className="chip">
              {tag}
            </li>
          ))}
        </ul>
      ) : null}
      {review.reply ? (
        <div className="review__reply">
          <p className="review__reply-role">{review.reply.author ? t.community.replyBy(review.reply.author, role) : role}</p>
          {splitParagraphs(review.reply.body).map((p, i) => (
            <p key={i}>{p}</p>
          ))}
        </div>
      ) : null}
      {own ? null : hasReported(community, review.id) ? (
        <p className="review__reported">
          <Icon name="check" />
          <span>{t.community.reported}</span>
        </p>
      ) : (
        <button type="button" className="btn btn--quiet btn--sm" aria-label={t.community.reportOf(author)} onClick={() => onReport(review)}>
          {t.community.report}
        </button>
      )}
    </li>
  );
}

export function ReviewsPanel({ gameId, title }: { gameId: string; title: string }) {
  const { t, fmt } = useI18n();
  const community = useCommunity();
  const online = useOnline();
  const [page, setPage] = useState(1);
  const [reload, setReload] = useState(0);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [status, setStatus] = useState('');
  const [writing, setWriting] = useState(false);
  const [withdrawing, setWithdrawing] = useState(false);
  const [reporting, setReporting] = useState<Review | null>(null);
  const latest = useRef(0);

  useEffect(() => {
    const call = ++latest.current;
    setLoaded(null);
    void getReviews(gameId, page).then((reply) => {
      if (call !== latest.current) return;
      setLoaded(reply.ok ? readPage(reply) : { error: reply.error.code });
    });
    return () => {
      latest.current += 1;
    };
  }, [gameId, page, reload]);

  const played = hasPlayed(community, gameId);
  const own = myReview(community, gameId);
  const shown = loaded && 'page' in loaded ? loaded : null;
  const total = shown?.page.total ?? 0;
  const ownShown = !!own && !!shown?.page.reviews.some((r) => r.id === own.id);

  const reloadFirst = () => {
    setPage(1);
    setReload((n) => n + 1);
  };

  let list;
  if (!loaded) list = <p className="reviews__loading">{t.community.loadingReviews}</p>;
  else if ('error' in loaded)
    list = <p className="reviews__empty">{loaded.error === 'network' ? t.community.reviewsOffline : t.community.reviewsUnavailable}</p>;
  else if (loaded.page.reviews.length === 0) list = <p className="reviews__empty">{t.community.noReviews}</p>;
  else
    list = (
      <>
        {loaded.cachedAt ? (
          <p className="note note--warning">
            <Icon name="offline" />
            <span>{t.community.offlineReviews(fmt.dateTime(loaded.cachedAt))}</span>
          </p>
        ) : null}
        <ul className="reviews__list">
          {loaded.page.reviews.map((review) => (
            <ReviewItem key={review.id} review={review} own={own?.id === review.id} onReport={setReporting} />
          ))}
        </ul>
        {loaded.page.pages > 1 ? (
          <nav className="pager" aria-label={t.community.reviews}>
            <button type="button" className="btn btn--ghost btn--sm" disabled={page <= 1} onClick={() => setPage((p) => Math.max(1, p - 1))}>
              <Icon name="chevronLeft" />
              <span>{t.community.previousPage}</span>
            </button>
            <span className="pager__position tabular">{t.community.pageOf(loaded.page.page, loaded.page.pages)}</span>
            <button
              type="button"
              className="btn btn--ghost btn--sm"
              disabled={page >= loaded.page.pages}
              onClick={() => setPage((p) => Math.min(loaded.page.pages, p + 1))}
            >
              <span>{t.community.nextPage}</span>
              <Icon name="chevronRight" />
            </button>
          </nav>
        ) : null}
      </>
    );

  return (
    <section className="reviews" aria-labelledby="reviews-title">
      <div className="reviews__head">
        <h3 className="reviews__title" id="reviews-title">
          {t.community.reviews}
          {total > 0 ? `${t.common.separator}${fmt.number(total)}` : ''}
        </h3>
        {own ? (
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => setWithdrawing(true)}>
            {t.community.withdraw}
          </button>
        ) : (
          <button type="button" className="btn btn--primary btn--sm" disabled={!played} onClick={() => setWriting(true)}>
            <Icon name="sparkle" />
            <span>{t.community.write}</span>
          </button>
        )}
      </div>
      {own ? (
        ownShown ? (
          <p className="note note--info">
            <Icon name="check" />
            <span>{t.community.published}</span>
          </p>
        ) : (
          <p className="note note--info">
            <Icon name="info" />
            <span>{t.community.pending(fmt.relativeDay(own.at))}</span>
          </p>
        )
      ) : !played ? (
        <p className="note note--info">
          <Icon name="info" />
          <span>{t.community.playFirst}</span>
        </p>
      ) : !online ? (
        <p className="note note--info">
          <Icon name="offline" />
          <span>{t.community.needConnection}</span>
        </p>
      ) : null}
      <p className="reviews__status" role="status">
        {status}
      </p>
      {list}
      <ReviewDialog
        open={writing}
        gameId={gameId}
        title={title}
        onClose={() => setWriting(false)}
        onSent={() => {
          setWriting(false);
          setStatus(t.community.form.sent);
        }}
      />
      <WithdrawReviewDialog
        open={withdrawing}
        gameId={gameId}
        onClose={() => setWithdrawing(false)}
        onDone={(message) => {
          setWithdrawing(false);
          setStatus(message);
          reloadFirst();
        }}
      />
      {reporting ? (
        <ReportReviewDialog
          review={reporting}
          onClose={() => setReporting(null)}
          onDone={() => {
            setReporting(null);
            setStatus(t.community.reportSent);
          }}
        />
      ) : null}
    </section>
  );
}
