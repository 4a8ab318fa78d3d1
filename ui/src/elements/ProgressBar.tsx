// A progress bar: determinate from a fraction, indeterminate for null.
import type { CSSProperties } from 'react';

export interface ProgressBarProps {
  /** 0..1, or null when the amount is not known. */
  value: number | null;
  label: string;
  size?: 'sm' | 'md' | 'lg';
}

export function clampFraction(value: number): number {
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
}

/** The reported percentage of a fraction, kept within 0..100. */
export function progressPercent(value: number): number {
  return Math.round(clampFraction(value) * 100);
}

export function ProgressBar({ value, label, size = 'md' }: ProgressBarProps) {
  const known = value !== null;
  const className = `progress progress--${size}${known ? '' : ' progress--indeterminate'}`;
  return (
    <div
      className={className}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={known ? progressPercent(value) : undefined}
      style={{ '--p': String(known ? clampFraction(value) : 0) } as CSSProperties}
    >
      <span className="progress__fill" />
    </div>
  );
}
