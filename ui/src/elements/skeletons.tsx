// Loading placeholders: shapes of the screens to come, announced once.
import { appStore, currentI18n, type AppState } from '../core/appState';
import { useStore } from '../core/store';

const selectLang = (s: AppState) => s.lang;

export function LoadingStatus() {
  useStore(appStore, selectLang);
  return (
    <p className="sr-only" role="status">
      {currentI18n().t.catalog.loading}
    </p>
  );
}

const blocks = (n: number, className: string) =>
  Array.from({ length: n }, (_, i) => <span key={i} className={`skeleton ${className}`} />);

export function HomeSkeleton({ hero = true }: { hero?: boolean }) {
  return (
    <div className="skeleton-screen skeleton-home" aria-busy="true">
      <LoadingStatus />
      <div aria-hidden="true">
        {hero ? <span className="skeleton skeleton--hero" /> : null}
        {[0, 1].map((row) => (
          <div key={row} className="skeleton-row">
            <span className="skeleton skeleton--title" />
            <div className="skeleton-row__posters">{blocks(8, 'skeleton--poster')}</div>
          </div>
        ))}
      </div>
    </div>
  );
}

export function GridSkeleton() {
  return (
    <div className="skeleton-screen skeleton-grid" aria-busy="true">
      <LoadingStatus />
      <div aria-hidden="true">
        <span className="skeleton skeleton--heading" />
        <div className="skeleton-chips">{blocks(6, 'skeleton--chip')}</div>
        <div className="skeleton-grid__posters">{blocks(14, 'skeleton--poster')}</div>
      </div>
    </div>
  );
}

export function ListSkeleton({ rows = 3 }: { rows?: number }) {
  return (
    <div className="skeleton-screen skeleton-list" aria-busy="true">
      <LoadingStatus />
      <div aria-hidden="true">
        <span className="skeleton skeleton--heading" />
        {blocks(rows, 'skeleton--bar')}
      </div>
    </div>
  );
}

export function DetailSkeleton() {
  return (
    <div className="skeleton-screen skeleton-detail" aria-busy="true">
      <LoadingStatus />
      <div className="skeleton-detail__head" aria-hidden="true">
        <span className="skeleton skeleton--poster-lg" />
        <div className="skeleton-detail__text">
          <span className="skeleton skeleton--chip" />
          <span className="skeleton skeleton--heading" />
          <span className="skeleton skeleton--line" />
          <span className="skeleton skeleton--line-short" />
          <span className="skeleton skeleton--button" />
        </div>
      </div>
    </div>
  );
}
