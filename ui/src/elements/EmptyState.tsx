// The empty state of a screen or section: mark, title, hint and action.
import type { ReactNode } from 'react';
import { Icon, type IconName } from './Icon';

export function PixelMark() {
  return (
    <span className="pixel-mark" aria-hidden="true">
      {Array.from({ length: 9 }, (_, i) => (
        <span key={i} className="pixel-mark__cell" />
      ))}
    </span>
  );
}

export interface EmptyStateProps {
  title: string;
  hint?: ReactNode;
  action?: ReactNode;
  icon?: IconName;
  level?: 1 | 2;
}

export function EmptyState({ title, hint, action, icon, level = 2 }: EmptyStateProps) {
  const Heading = level === 1 ? 'h1' : 'h2';
  return (
    <div className="empty">
      <div className="empty__mark">{icon ? <Icon name={icon} /> : <PixelMark />}</div>
      <Heading className="empty__title">{title}</Heading>
      {hint ? <p className="empty__hint">{hint}</p> : null}
      {action ? <div className="empty__action">{action}</div> : null}
    </div>
  );
}
