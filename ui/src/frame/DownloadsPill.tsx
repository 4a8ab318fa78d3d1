// The downloads link's pill: the running task's percentage or the waiting count.
import type { CSSProperties } from 'react';
import { appStore, currentI18n } from '../core/appState';
import { useStore } from '../core/store';
import { sameActivity, selectDownloadsActivity, selectLang } from './selectors';

export function DownloadsPill() {
  const activity = useStore(appStore, selectDownloadsActivity, sameActivity);
  useStore(appStore, selectLang);
  if (!activity) return null;
  const { t, fmt } = currentI18n();
  const running = activity.fraction !== null;
  const shown = running ? fmt.percent(activity.fraction ?? 0) : fmt.number(activity.waiting);
  const spoken = running ? t.downloads.activity(shown) : t.downloads.activityQueued(activity.waiting);
  return (
    <>
      <span
        className={running ? 'nav-pill nav-pill--active' : 'nav-pill'}
        style={{ '--p': String(activity.fraction ?? 0) } as CSSProperties}
        aria-hidden="true"
      >
        {shown}
      </span>
      <span className="sr-only">{`, ${spoken}`}</span>
    </>
  );
}
