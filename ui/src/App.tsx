// The root view: the start-up failure screen, or the frame with the top bar,
// the routed screen, the lounge dialog and the toasts.
import { lazy, memo, Suspense, useEffect, useRef, type MouseEvent } from 'react';
import { appStore, currentI18n, type AppState } from './core/appState';
import { useRouteState } from './core/routes';
import { useStore } from './core/store';
import { FatalView } from './frame/FatalView';
import { FRAME_SLOTS, RoutedScreen, screenKey } from './frame/screens';
import { useScrollRestoration } from './frame/scrollRestore';
import { selectLang } from './frame/selectors';
import { ToastStack } from './frame/ToastStack';
import { TopBar } from './frame/TopBar';
import { UpdateBanner } from './frame/UpdateBanner';

const MockPanel = lazy(() => import('./sim/MockPanel').then((m) => ({ default: m.MockPanel })));

// Parts of the frame that do not follow the route: a route change (each
// keystroke of a search) leaves them alone.
const Toasts = memo(ToastStack);
const Banner = memo(UpdateBanner);
const Panel = memo(function SimulationPanel() {
  return (
    <Suspense fallback={null}>
      <MockPanel />
    </Suspense>
  );
});
const Lounge = memo(function LoungeDialog() {
  const ChatDialog = FRAME_SLOTS.chatDialog;
  return ChatDialog ? <ChatDialog /> : null;
});

const selectPhase = (s: AppState) => s.phase;
const selectIpcKind = (s: AppState) => s.ipcKind;

function Frame() {
  const location = useRouteState();
  const ipcKind = useStore(appStore, selectIpcKind);
  const main = useRef<HTMLElement>(null);
  useScrollRestoration(location);
  const { t } = currentI18n();
  const skip = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    main.current?.focus({ preventScroll: true });
  };
  return (
    <>
      <a className="skip-link" href="#main" onClick={skip}>
        {t.app.skipToContent}
      </a>
      <TopBar />
      <main className="main" id="main" tabIndex={-1} ref={main}>
        <Banner />
        <RoutedScreen key={screenKey(location.route)} route={location.route} />
      </main>
      <Lounge />
      <Toasts />
      {ipcKind === 'mock' ? <Panel /> : null}
    </>
  );
}

export function App() {
  const phase = useStore(appStore, selectPhase);
  const lang = useStore(appStore, selectLang);
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
  return phase === 'fatal' ? <FatalView /> : <Frame />;
}
