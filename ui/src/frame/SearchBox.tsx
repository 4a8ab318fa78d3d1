// The top bar's search box: it drives the games route's query.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { appStore, currentI18n, type AppState } from '../core/appState';
import { catalogOrderSteps } from '../core/catalogOrders';
import { whenIdleSteps } from '../core/idle';
import { gamesRoute, navigate, useRoute, type Route } from '../core/routes';
import { useStore } from '../core/store';
import { Icon } from '../elements/Icon';
import { CANDIDATES, isVisible, openDialog } from '../nav';
import { selectLang } from './selectors';

const routeQuery = (route: Route): string => (route.name === 'games' ? route.query : '');
const selectCatalog = (s: AppState) => s.catalog;

/** Whether a key press opens the search box: Ctrl+K or Cmd+K, or "/" outside an editable element. */
export function isSearchShortcut(event: Pick<globalThis.KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'target'>): boolean {
  if (event.altKey) return false;
  if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k') return true;
  if (event.key !== '/' || event.ctrlKey || event.metaKey) return false;
  const target = event.target as HTMLElement | null;
  if (!target || typeof target.tagName !== 'string') return true;
  const tag = target.tagName;
  return !(tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable);
}

/** The route that typing `text` leads to from `route`, and whether it replaces the current entry. */
export function searchNavigation(route: Route, text: string): { route: Route; replace: boolean } | null {
  if (route.name === 'games') return { route: { ...route, query: text }, replace: true };
  if (text.trim() === '') return null;
  return { route: gamesRoute({ query: text }), replace: false };
}

export function SearchBox() {
  const lang = useStore(appStore, selectLang);
  const catalog = useStore(appStore, selectCatalog);
  const { t } = currentI18n();
  const route = useRoute();
  const query = routeQuery(route);
  const [text, setText] = useState(query);
  const input = useRef<HTMLInputElement>(null);
  const routeRef = useRef(route);
  routeRef.current = route;

  useEffect(() => setText(query), [query]);

  // The games screen's first order and its search texts, made while the page is idle
  // after each new catalogue: the first keystroke, from any screen, only searches.
  useEffect(() => (catalog ? whenIdleSteps(catalogOrderSteps(catalog, lang)) : undefined), [catalog, lang]);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!isSearchShortcut(event) || openDialog(document)) return;
      event.preventDefault();
      input.current?.focus();
      input.current?.select();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const change = (next: string) => {
    setText(next);
    const step = searchNavigation(routeRef.current, next);
    if (step) navigate(step.route, { replace: step.replace });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case 'Escape':
        event.preventDefault();
        if (text !== '') change('');
        else input.current?.blur();
        break;
      case 'Enter':
        if (routeRef.current.name !== 'games') navigate(gamesRoute({ query: text }));
        break;
      case 'ArrowDown': {
        const results = document.querySelector('[data-results]');
        const first = results ? [...results.querySelectorAll<HTMLElement>(CANDIDATES)].find(isVisible) : undefined;
        if (first) {
          event.preventDefault();
          first.focus();
        }
        break;
      }
      default:
        break;
    }
  };

  const hasValue = text !== '';
  return (
    <div role="search" className={hasValue ? 'search has-value' : 'search'}>
      <Icon name="search" className="search__icon" />
      <input
        ref={input}
        type="search"
        className="search__input"
        value={text}
        placeholder={t.search.placeholder}
        aria-label={t.search.label}
        aria-keyshortcuts="Control+K /"
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => change(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {hasValue ? (
        <button
          type="button"
          className="search__clear icon-btn icon-btn--sm"
          aria-label={t.search.clear}
          title={t.search.clear}
          onClick={() => {
            change('');
            input.current?.focus();
          }}
        >
          <Icon name="close" />
        </button>
      ) : (
        <kbd className="search__hint" aria-hidden="true">
          {t.search.shortcut('Ctrl K')}
        </kbd>
      )}
    </div>
  );
}
