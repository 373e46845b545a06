import type { AppInfo, DownloadTask } from "../bridge/records";
import type { NavItem } from "../components";
import type { IconName } from "../components/icons";
import { isFinishedTask } from "../downloads/phases";
import type { Translator } from "../i18n";
import { routeHref, type Route, type RouteName } from "../router";

interface NavRow {
  id: RouteName;
  label: string;
  icon: IconName;
}

export const MAIN_NAV: readonly NavRow[] = Object.freeze([
  { id: "home", label: "launcher.nav.home", icon: "home" },
  { id: "catalog", label: "launcher.nav.catalog", icon: "grid" },
  { id: "library", label: "launcher.nav.library", icon: "library" },
  { id: "downloads", label: "launcher.nav.downloads", icon: "download" },
  { id: "settings", label: "launcher.nav.settings", icon: "settings" },
]);
const ACCOUNT_NAV: NavRow = { id: "account", label: "launcher.nav.account", icon: "user" };
const DEMO_NAV: NavRow = { id: "demo", label: "launcher.nav.demo", icon: "flask" };

/** Only a development build has the demo tools; until the build is known it has none. */
export const isDevBuild = (info: AppInfo | null) => info?.build_channel === "dev";

/** The route that is drawn: the demo route of any other build shows home, leaving the hash as it is. */
export function effectiveRoute(route: Route, info: AppInfo | null): Route {
  return route.name === "demo" && !isDevBuild(info) ? { name: "home" } : route;
}

/** A product page belongs to the catalog's item. */
export const activeItemId = (route: Route): string => (route.name === "product" ? "catalog" : route.name);

/** Tasks that still need the user or the launcher: all but completed and cancelled ones. */
export const activeDownloadCount = (tasks: readonly DownloadTask[]) => tasks.filter((task) => !isFinishedTask(task)).length;

function navItem(row: NavRow, t: Translator["t"], badge?: string): NavItem {
  const item: NavItem = { id: row.id, label: t(row.label), icon: row.icon, href: routeHref({ name: row.id }) };
  if (badge !== undefined) item.badge = badge;
  return item;
}

export function mainNavItems(t: Translator["t"], activeDownloads: number): NavItem[] {
  return MAIN_NAV.map((row) =>
    navItem(row, t, row.id === "downloads" && activeDownloads > 0 ? String(activeDownloads) : undefined),
  );
}

export function bottomNavItems(t: Translator["t"], info: AppInfo | null): NavItem[] {
  return isDevBuild(info) ? [navItem(ACCOUNT_NAV, t), navItem(DEMO_NAV, t)] : [navItem(ACCOUNT_NAV, t)];
}
