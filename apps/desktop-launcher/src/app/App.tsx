import { useEffect, useMemo, useRef } from "react";
import { AppShell, ErrorBoundary, MAIN_ID } from "../components";
import { CatalogOriginText, CatalogStatusBanner } from "../frame/status";
import { LauncherToolbar } from "../frame/LauncherToolbar";
import { activeDownloadCount, activeItemId, bottomNavItems, effectiveRoute, mainNavItems } from "../frame/navigation";
import { useI18n } from "../i18n";
import { routeHref, useRoute, type Route } from "../router";
import { AccountScreen } from "../screens/AccountScreen";
import { CatalogScreen } from "../screens/CatalogScreen";
import { DemoScreen } from "../screens/DemoToolsScreen";
import { DownloadsScreen } from "../screens/DownloadsScreen";
import { HomeScreen } from "../screens/HomeScreen";
import { LibraryScreen } from "../screens/LibraryScreen";
import { ProductScreen } from "../screens/ProductScreen";
import { SettingsScreen } from "../screens/SettingsScreen";
import { LauncherProvider, useLauncher } from "../store";

export const APP_READY_MARK = "dnv:app-ready";

export function RouteView({ route }: { route: Route }) {
  switch (route.name) {
    case "home":
      return <HomeScreen />;
    case "catalog":
      return <CatalogScreen />;
    case "product":
      return <ProductScreen productId={route.id} />;
    case "downloads":
      return <DownloadsScreen />;
    case "library":
      return <LibraryScreen />;
    case "account":
      return <AccountScreen />;
    case "settings":
      return <SettingsScreen />;
    case "demo":
      return <DemoScreen />;
  }
}

/**
 * After a move to another route (another product page counts), the main
 * region starts at its top and takes the keyboard focus; the first render
 * leaves both alone.
 */
function useFocusOnRouteChange(routeKey: string): void {
  const seen = useRef(routeKey);
  useEffect(() => {
    if (seen.current === routeKey) return;
    seen.current = routeKey;
    const main = document.getElementById(MAIN_ID);
    if (main === null) return;
    main.scrollTop = 0;
    main.focus({ preventScroll: true });
  }, [routeKey]);
}

// Parts of the frame that read the store themselves: made once, so that the
// frame's shell is not drawn again on every poll of a running download.
const TOOLBAR = <LauncherToolbar />;
const STATUS_BANNER = <CatalogStatusBanner />;

export function AppFrame() {
  const { t } = useI18n();
  const { info, downloads } = useLauncher();
  const route = useRoute();
  const shown = effectiveRoute(route, info);
  const shownKey = routeHref(shown);
  const routeKey = routeHref(route);
  useFocusOnRouteChange(routeKey);

  // The shell is memoised: everything it gets stays the same object until it changes.
  const activeCount = activeDownloadCount(downloads);
  const navItems = useMemo(() => mainNavItems(t, activeCount), [t, activeCount]);
  const bottomItems = useMemo(() => bottomNavItems(t, info), [t, info]);
  const footer = useMemo(
    () =>
      info === null ? undefined : (
        <>
          {t("ui.app.version", { version: info.version, channel: info.build_channel })}
          <br />
          <CatalogOriginText />
        </>
      ),
    [t, info],
  );
  const screen = useMemo(
    () => (
      // Keyed by the route, so that a screen's failure stays on the page where it happened.
      <ErrorBoundary key={routeKey}>
        <RouteView route={shown} />
      </ErrorBoundary>
    ),
    // `shown` is a new object on every render; its href names it.
    [routeKey, shownKey],
  );
  return (
    <AppShell
      theme="launcher"
      productName={t("ui.brand.launcher")}
      syntheticData={info?.synthetic_data ?? false}
      toolbar={TOOLBAR}
      navItems={navItems}
      bottomItems={bottomItems}
      activeId={activeItemId(shown)}
      footer={footer}
      headerExtra={STATUS_BANNER}
    >
      {screen}
    </AppShell>
  );
}

export function App() {
  const marked = useRef(false);
  useEffect(() => {
    if (marked.current) return;
    marked.current = true;
    performance.mark(APP_READY_MARK);
  }, []);
  return (
    <LauncherProvider>
      <AppFrame />
    </LauncherProvider>
  );
}
