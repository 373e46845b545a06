import { AppShell, type NavItem } from "../components";
import { useI18n } from "../i18n";

const MAIN_NAV: readonly { id: string; label: string; icon: NavItem["icon"] }[] = [
  { id: "home", label: "launcher.nav.home", icon: "home" },
  { id: "catalog", label: "launcher.nav.catalog", icon: "grid" },
  { id: "library", label: "launcher.nav.library", icon: "library" },
  { id: "downloads", label: "launcher.nav.downloads", icon: "download" },
  { id: "settings", label: "launcher.nav.settings", icon: "settings" },
];

/** The launcher's frame; its screens, router and state store come next. */
export function App() {
  const { t } = useI18n();
  const items: NavItem[] = MAIN_NAV.map(({ id, label, icon }) => ({
    id,
    label: t(label),
    icon,
    href: id === "home" ? "#/" : `#/${id}`,
  }));
  const bottom: NavItem[] = [{ id: "account", label: t("launcher.nav.account"), icon: "user", href: "#/account" }];
  return <AppShell theme="launcher" productName={t("ui.brand.launcher")} navItems={items} bottomItems={bottom} activeId="home" />;
}
