// The fixed top bar: logo, section links and the status elements.
import { memo } from 'react';
import { appStore, currentI18n, type AppState } from '../core/appState';
import { gamesRoute, useRoute, type Route } from '../core/routes';
import { useStore } from '../core/store';
import { RouteLink } from '../elements/RouteLink';
import { DownloadsPill } from './DownloadsPill';
import { ChatButton, LiveOnlineCount } from './LiveStatus';
import { Logo } from './Logo';
import { NewsBell } from './NewsBell';
import { OfflineIndicator } from './OfflineIndicator';
import { SearchBox } from './SearchBox';
import { selectLang } from './selectors';

export const SECTIONS = ['home', 'games', 'library', 'downloads', 'settings'] as const;
export type Section = (typeof SECTIONS)[number];

/** The sections of the top bar; the store edition has no downloads screen. */
export function sectionsFor(edition: string): Section[] {
  return SECTIONS.filter((s) => !(edition === 'store' && s === 'downloads'));
}

const sectionRoute = (section: Section): Route => (section === 'games' ? gamesRoute() : { name: section });

const selectEdition = (s: AppState) => s.edition;

// The bar follows the route (the current section, the search text); the
// status elements follow their own store slices only, not every keystroke.
const Pill = memo(DownloadsPill);
const Status = memo(function TopBarStatus() {
  return (
    <>
      <OfflineIndicator />
      <LiveOnlineCount />
      <ChatButton />
      <NewsBell />
    </>
  );
});

export function TopBar() {
  const edition = useStore(appStore, selectEdition);
  useStore(appStore, selectLang);
  const route = useRoute();
  const { t } = currentI18n();
  return (
    <header className="topbar">
      <RouteLink route={{ name: 'home' }} className="topbar__logo">
        <Logo alt={t.app.name} />
      </RouteLink>
      <nav className="topbar__nav" aria-label={t.nav.label} data-pad-sections="">
        <ul className="topbar__sections">
          {sectionsFor(edition).map((section) => (
            <li key={section}>
              <RouteLink
                route={sectionRoute(section)}
                className="nav-link"
                data-section={section}
                aria-current={route.name === section ? 'page' : undefined}
              >
                <span className="nav-link__text">{t.nav[section]}</span>
                {section === 'downloads' ? <Pill /> : null}
              </RouteLink>
            </li>
          ))}
        </ul>
      </nav>
      <div className="topbar__end">
        <Status />
        <SearchBox />
      </div>
    </header>
  );
}
