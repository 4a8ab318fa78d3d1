// The routed screen: which view a route shows, and when the view is rebuilt.
import type { ComponentType } from 'react';
import { currentI18n } from '../core/appState';
import type { Route } from '../core/routes';

export interface ScreenProps {
  route: Route;
}

/**
 * The views of the routes, filled in by the view modules as they are added.
 * A route whose view is not registered shows its section heading alone.
 */
export const SCREENS: Partial<Record<Route['name'], ComponentType<ScreenProps>>> = {};

/** The frame's other view slots (the players' lounge dialog). */
export const FRAME_SLOTS: { chatDialog?: ComponentType } = {};

/** The screen's identity: a new key rebuilds it (and plays its entry). */
export function screenKey(route: Route): string {
  switch (route.name) {
    case 'game':
      return `game:${route.id}`;
    case 'news':
      return `news:${route.id ?? ''}`;
    case 'creator':
      return `creator:${route.slug}`;
    default:
      return route.name;
  }
}

function headingOf(route: Route): string {
  const { t } = currentI18n();
  switch (route.name) {
    case 'home':
    case 'games':
    case 'library':
    case 'downloads':
    case 'settings':
      return t.nav[route.name];
    case 'news':
      return t.news.title;
    case 'game':
    case 'creator':
      return t.app.name;
  }
}

function UnregisteredScreen({ route }: ScreenProps) {
  return <h1 className="screen__title">{headingOf(route)}</h1>;
}

export function RoutedScreen({ route }: ScreenProps) {
  const View = SCREENS[route.name] ?? UnregisteredScreen;
  return (
    <div className="screen" data-screen={route.name}>
      <View route={route} />
    </div>
  );
}
