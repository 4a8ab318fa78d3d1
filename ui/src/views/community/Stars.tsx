// Stars: the drawn score, the score input, the rating summary and its badge.
import { useEffect, useId, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { Icon } from '../../elements/Icon';
import { useI18n } from '../game/hooks';
import { scoreName, useGameStats } from './model';

const STAR_PATH = 'M12 2.5l2.94 5.96 6.58.96-4.76 4.64 1.12 6.55L12 17.52l-5.88 3.09 1.12-6.55-4.76-4.64 6.58-.96z';

/** How much of star i (0..4) a score fills, 0..1. */
export const starFill = (value: number, i: number): number => Math.min(1, Math.max(0, (Number.isFinite(value) ? value : 0) - i));

/** The width of a star's filled part on its 24-unit box, in hundredths. */
export const clipWidth = (fill: number): number => Math.round(fill * 24 * 100) / 100;

export function StarRow({ value, size = 'sm' }: { value: number; size?: 'sm' | 'md' | 'lg' }) {
  const base = `stars-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  return (
    <span className={`star-row star-row--${size}`} aria-hidden="true">
      {[0, 1, 2, 3, 4].map((i) => {
        const fill = starFill(value, i);
        const gradient = `${base}-g${i}`;
        const clip = `${base}-c${i}`;
        return (
          <svg key={i} className={fill > 0 ? `star star--${size} star--on` : `star star--${size}`} viewBox="0 0 24 24" focusable="false">
            <defs>
              <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
                <stop offset="0" stopColor="#fff1a8" />
                <stop offset="0.5" stopColor="#ffc93c" />
                <stop offset="1" stopColor="#ff9a1f" />
              </linearGradient>
              <clipPath id={clip}>
                <rect x="0" y="0" width={clipWidth(fill)} height="24" />
              </clipPath>
            </defs>
            <path d={STAR_PATH} fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinejoin="round" />
            <path d={STAR_PATH} fill={`url(#${gradient})`} clipPath={`url(#${clip})`} />
          </svg>
        );
      })}
    </span>
  );
}

export interface StarInputProps {
  value: number | null;
  label: string;
  disabled?: boolean;
  busy?: boolean;
  onChange: (score: number) => void;
}

/** The key's new focused score, or null when the key does not move it. */
export function starKeyTarget(key: string, focused: number): number | null {
  switch (key) {
    case 'ArrowRight':
      return focused < 5 ? focused + 1 : null;
    case 'ArrowLeft':
      return focused > 0 ? focused - 1 : null;
    case 'Home':
      return 0;
    case 'End':
      return 5;
    default:
      return null;
  }
}

export function StarInput({ value, label, disabled = false, busy = false, onChange }: StarInputProps) {
  const { t } = useI18n();
  const [hovered, setHovered] = useState<number | null>(null);
  const [focused, setFocused] = useState<number>(value ?? 1);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  useEffect(() => setFocused(value ?? 1), [value]);
  const shown = hovered ?? value;
  const choose = (score: number) => {
    if (disabled || busy) return;
    onChange(score);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (disabled) return;
    const target = starKeyTarget(event.key, focused);
    if (target === null) return;
    event.preventDefault();
    setFocused(target);
    buttons.current[target]?.focus();
  };
  return (
    <div className={busy ? 'star-input is-busy' : 'star-input'} role="group" aria-label={label} aria-busy={busy || undefined} onKeyDown={onKeyDown}>
      <div className="star-input__buttons" onMouseLeave={() => setHovered(null)}>
        {[0, 1, 2, 3, 4, 5].map((score) => (
          <button
            key={score}
            ref={(el) => {
              buttons.current[score] = el;
            }}
            type="button"
            className={score === 0 ? 'star-input__zero' : `star-input__star star star--md${shown !== null && score <= shown ? ' star--on' : ''}`}
            aria-pressed={value === score}
            aria-label={t.community.rateOption(score, scoreName(t, score))}
            tabIndex={score === focused ? 0 : -1}
            disabled={disabled}
            onMouseEnter={() => !disabled && setHovered(score)}
            onFocus={() => setFocused(score)}
            onClick={(e: MouseEvent) => {
              e.preventDefault();
              choose(score);
            }}
          >
            {score === 0 ? '0' : <Icon name="star" />}
          </button>
        ))}
      </div>
      <span className="star-input__name" aria-hidden="true">
        {shown === null ? '\u00a0' : scoreName(t, shown)}
      </span>
    </div>
  );
}

export function RatingSummary({ rating, size = 'sm', compact = false }: { rating: { average: number | null; count: number } | null; size?: 'sm' | 'md' | 'lg'; compact?: boolean }) {
  const { t, fmt } = useI18n();
  if (!rating || rating.average === null || rating.count <= 0) return <span className="rating-summary rating-summary--none">{t.community.notRated}</span>;
  const average = fmt.rating(rating.average);
  return (
    <span className="rating-summary">
      <StarRow value={rating.average} size={size} />
      <span className="sr-only">{t.community.summarySpoken(average, rating.count)}</span>
      <span className="rating-summary__text tabular" aria-hidden="true">
        {compact ? `${average}/5` : t.community.summary(average, rating.count)}
      </span>
    </span>
  );
}

export function RatingBadge({ gameId }: { gameId: string }) {
  const stats = useGameStats(gameId);
  if (!stats) return null;
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    const heading = document.getElementById('detail-community');
    if (!heading) return;
    heading.scrollIntoView({ block: 'start' });
    heading.focus({ preventScroll: true });
  };
  return (
    <a className="rating-badge" href="#detail-community" onClick={onClick}>
      <RatingSummary rating={stats} />
    </a>
  );
}
