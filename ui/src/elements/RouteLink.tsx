// An in-page link: a real href for the route, navigation through the router.
import type { AnchorHTMLAttributes, MouseEvent, Ref } from 'react';
import { formatRoute, navigate, type Route } from '../core/routes';

export interface RouteLinkProps extends Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href'> {
  route: Route;
  replace?: boolean;
  ref?: Ref<HTMLAnchorElement>;
}

export function RouteLink({ route, replace, onClick, ...rest }: RouteLinkProps) {
  const follow = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    if (event.defaultPrevented) return;
    event.preventDefault();
    navigate(route, { replace: replace === true });
  };
  return <a {...rest} href={formatRoute(route)} onClick={follow} />;
}
