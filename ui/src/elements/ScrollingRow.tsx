// A horizontal row of items with paging buttons, wheel scrolling and row roving focus.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { appStore, currentI18n, type AppState } from '../core/appState';
import { useStore } from '../core/store';
import { scrollBehavior } from '../nav';
import { useRovingFocus } from '../nav/roving';
import { Icon } from './Icon';

export const EDGE_PX = 2;
export const LINE_PX = 32;
export const PAGE_FRACTION = 0.85;

export interface RowEdges {
  atStart: boolean;
  atEnd: boolean;
}

export function rowEdges(box: Pick<HTMLElement, 'scrollLeft' | 'scrollWidth' | 'clientWidth'>): RowEdges {
  return {
    atStart: box.scrollLeft <= EDGE_PX,
    atEnd: box.scrollLeft + box.clientWidth >= box.scrollWidth - EDGE_PX,
  };
}

/**
 * The sideways move of a wheel turn over a row, or null when the page should
 * scroll instead.
 */
export function wheelShift(
  wheel: Pick<WheelEvent, 'deltaX' | 'deltaY' | 'deltaMode' | 'ctrlKey' | 'shiftKey'>,
  box: Pick<HTMLElement, 'scrollLeft' | 'scrollWidth' | 'clientWidth'>,
): number | null {
  if (wheel.ctrlKey || wheel.shiftKey) return null;
  if (Math.abs(wheel.deltaX) >= Math.abs(wheel.deltaY)) return null;
  const room = box.scrollWidth - box.clientWidth;
  if (room <= 0) return null;
  const amount = wheel.deltaMode === 1 ? wheel.deltaY * LINE_PX : wheel.deltaY;
  if (amount < 0 && box.scrollLeft <= 0) return null;
  if (amount > 0 && box.scrollLeft >= room - 1) return null;
  return amount;
}

export interface ScrollingRowItem {
  key: string;
  render: (tabIndex: 0 | -1) => ReactNode;
}

export interface ScrollingRowProps {
  id: string;
  title: string;
  titleLang?: string;
  action?: ReactNode;
  items: readonly ScrollingRowItem[];
  className?: string;
}

const selectLang = (s: AppState) => s.lang;

export function ScrollingRow({ id, title, titleLang, action, items, className }: ScrollingRowProps) {
  useStore(appStore, selectLang);
  const { t } = currentI18n();
  const viewport = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState<RowEdges>({ atStart: true, atEnd: true });
  const roving = useRovingFocus<HTMLUListElement>(items.length, 'row');

  const measure = useCallback(() => {
    const box = viewport.current;
    if (!box) return;
    const next = rowEdges(box);
    setEdges((e) => (e.atStart === next.atStart && e.atEnd === next.atEnd ? e : next));
  }, []);

  useEffect(() => {
    const box = viewport.current;
    if (!box) return;
    // The observer reports each box once it is laid out; reading the sizes here
    // would force the layout of every row, even those skipped off screen.
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    if (!observer) measure();
    const onWheel = (event: WheelEvent) => {
      const shift = wheelShift(event, box);
      if (shift === null) return;
      event.preventDefault();
      box.scrollLeft += shift;
    };
    box.addEventListener('scroll', measure, { passive: true });
    box.addEventListener('wheel', onWheel, { passive: false });
    // The list is observed too: its width follows the number of items, and a row
    // skipped while off screen is measured once it is laid out.
    observer?.observe(box);
    if (box.firstElementChild) observer?.observe(box.firstElementChild);
    return () => {
      box.removeEventListener('scroll', measure);
      box.removeEventListener('wheel', onWheel);
      observer?.disconnect();
    };
  }, [measure]);

  const count = useRef(items.length);
  useEffect(() => {
    if (count.current === items.length) return;
    count.current = items.length;
    measure();
  }, [items.length, measure]);

  const page = (direction: 1 | -1) => {
    const box = viewport.current;
    if (!box) return;
    box.scrollBy({ left: direction * PAGE_FRACTION * box.clientWidth, behavior: scrollBehavior() });
  };

  const scrollable = !(edges.atStart && edges.atEnd);
  const headingId = `row-${id}`;
  const viewportClass = ['row__viewport', edges.atStart ? '' : 'has-before', edges.atEnd ? '' : 'has-after'].filter(Boolean).join(' ');
  return (
    <section className={className ? `row ${className}` : 'row'} aria-labelledby={headingId}>
      <div className="row__head">
        <h2 className="row__title" id={headingId} lang={titleLang}>
          {title}
        </h2>
        {action ? <div className="row__action">{action}</div> : null}
        {scrollable ? (
          <div className="row__paging">
            <button
              type="button"
              className="icon-btn"
              aria-label={t.common.scrollPrevious}
              title={t.common.scrollPrevious}
              disabled={edges.atStart}
              onClick={() => page(-1)}
            >
              <Icon name="chevronLeft" />
            </button>
            <button
              type="button"
              className="icon-btn"
              aria-label={t.common.scrollNext}
              title={t.common.scrollNext}
              disabled={edges.atEnd}
              onClick={() => page(1)}
            >
              <Icon name="chevronRight" />
            </button>
          </div>
        ) : null}
      </div>
      <div className={viewportClass} ref={viewport}>
        <ul className="row__list" data-roving-row="" ref={roving.ref} onFocus={roving.onFocus} onKeyDown={roving.onKeyDown}>
          {items.map((item, i) => (
            <li key={item.key} className="row__item">
              {item.render(i === roving.activeIndex ? 0 : -1)}
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}
