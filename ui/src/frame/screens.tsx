// The routed screen: which view a route shows, and when the view is rebuilt.
import type { ComponentType } from 'react';
import { currentI18n } from '../core/appState';
import type { Route } from '../core/routes';
import { CreatorView } from '../views/creator/CreatorView';
import { DownloadsView } from '../views/downloads/DownloadsView';
import { GAME_SLOTS, GameScreen } from '../views/game/GameScreen';
import { GamesView } from '../views/games/GamesView';
import { HomeView } from '../views/home/HomeView';
import { LibraryView } from '../views/library/LibraryView';
import { NewsScreen } from '../views/news/NewsScreen';
import { GameCommunitySection, RatingBadge } from '../views/community';
import { ChatDialog } from '../views/lounge';
import { SettingsView } from '../views/settings';

export interface ScreenProps {
  route: Route;
}

/**
 * The views of the routes, filled in by the view modules as they are added.
 * A route whose view is not registered shows its section heading alone.
 */
export const SCREENS: Partial<Record<Route['name'], ComponentType<ScreenProps>>> = {
  home: HomeView,
  games: GamesView,
  game: GameScreen,
  creator: CreatorView,
  library: LibraryView,
  downloads: DownloadsView,
  news: NewsScreen,
  settings: SettingsView,
};

GAME_SLOTS.ratingBadge = RatingBadge;
GAME_SLOTS.communitySection = GameCommunitySection;

/** The frame's other view slots (the players' lounge dialog). */
export const FRAME_SLOTS: { chatDialog?: ComponentType } = { chatDialog: ChatDialog };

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
