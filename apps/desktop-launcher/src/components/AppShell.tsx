import { memo, useRef, type MouseEvent, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { Glass } from "../motion/Glass";
import { useNavPill } from "../motion/navPill";
import { useGlassEffects } from "../motion/useGlassEffects";
import { Icon } from "./Icon";
import type { IconName } from "./icons";
import { SyntheticBanner } from "./states";

export interface NavItem {
  id: string;
  label: string;
  icon?: IconName;
  href: string;
  badge?: string;
}

export const MAIN_ID = "dnv-main";

export function NavList({ items, activeId, liquid = false }: { items: readonly NavItem[]; activeId?: string; liquid?: boolean }) {
  const listRef = useRef<HTMLUListElement>(null);
  const pillRef = useRef<HTMLLIElement>(null);
  useNavPill(listRef, pillRef, items.findIndex((item) => item.id === activeId));
  return (
    <ul className="dnv-nav__list" ref={listRef}>
      {liquid && (
        <li ref={pillRef} className="dnv-nav__pill dnv-glass dnv-glass--t2" data-glass="" aria-hidden="true">
          <span className="dnv-glass__rim">
            <i />
          </span>
        </li>
      )}
      {items.map((item) => (
        <li key={item.id}>
          <a className="dnv-nav__item" href={item.href} aria-current={item.id === activeId ? "page" : undefined}>
            {item.icon !== undefined && <Icon name={item.icon} />}
            <span className="dnv-nav__label">{item.label}</span>
            {item.badge !== undefined && <span className="dnv-nav__badge">{item.badge}</span>}
          </a>
        </li>
      ))}
    </ul>
  );
}

// The skip link only moves the focus: the location hash is the router's, and
// "#dnv-main" would read as an unknown route and leave the current screen.
function skipToMain(event: MouseEvent<HTMLAnchorElement>) {
  event.preventDefault();
  document.getElementById(MAIN_ID)?.focus();
}

export interface AppShellProps {
  productName: string;
  theme: string;
  navItems: readonly NavItem[];
  activeId?: string;
  bottomItems?: readonly NavItem[];
  toolbar?: ReactNode;
  headerExtra?: ReactNode;
  footer?: ReactNode;
  syntheticData?: boolean;
  children?: ReactNode;
}

/** The frame; memoised, since it holds every screen and its props change seldom. */
export const AppShell = memo(function AppShell({
  productName,
  theme,
  navItems,
  activeId,
  bottomItems = [],
  toolbar,
  headerExtra,
  footer,
  syntheticData = false,
  children,
}: AppShellProps) {
  const { t } = useI18n();
  const launcher = theme === "launcher";
  useGlassEffects(launcher);
  const navContent = (
    <>
      <div className="dnv-nav__brand">
        <span className="dnv-nav__name">{productName}</span>
      </div>
      <NavList items={navItems} activeId={activeId} liquid={launcher} />
      <div className="dnv-nav__bottom">
        {bottomItems.length > 0 && <NavList items={bottomItems} activeId={activeId} liquid={launcher} />}
        {footer !== undefined && footer !== null && <div className="dnv-nav__footer">{footer}</div>}
      </div>
    </>
  );
  return (
    <div className="dnv-shell" data-theme={theme} data-placeholders={syntheticData ? "declared" : undefined}>
      {launcher && (
        <div className="dnv-ambient" aria-hidden="true">
          <span className="dnv-ambient__key" />
          <span className="dnv-ambient__ember" />
        </div>
      )}
      <a className="dnv-skip-link" href={`#${MAIN_ID}`} onClick={skipToMain}>
        {t("ui.skip_to_content")}
      </a>
      {syntheticData && <SyntheticBanner />}
      <div className="dnv-shell__body">
        {launcher ? (
          <Glass as="nav" tier={1} className="dnv-nav" label={t("ui.nav.label")}>
            {navContent}
          </Glass>
        ) : (
          <nav className="dnv-nav" aria-label={t("ui.nav.label")}>
            {navContent}
          </nav>
        )}
        <main className="dnv-main" id={MAIN_ID} tabIndex={-1} data-scroll-root="">
          {toolbar !== undefined && (
            <Glass as="header" tier={1} className="dnv-toolbar">
              {toolbar}
            </Glass>
          )}
          {headerExtra !== undefined && <div className="dnv-main__header">{headerExtra}</div>}
          {children}
        </main>
      </div>
    </div>
  );
});
