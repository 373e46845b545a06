import { memo, useEffect, useRef, useState, type FormEvent } from "react";
import type { CatalogStatus } from "../bridge/records";
import { Icon } from "../components";
import { useI18n } from "../i18n";
import { routeHref } from "../router";
import { publishCatalogSearch } from "../screens/catalogFilters";
import { useLauncher } from "../store";

/** Ctrl+K, or Command+K on a Mac keyboard, whatever has the focus. */
export const isQuickSearchShortcut = (event: Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "key">) =>
  (event.ctrlKey || event.metaKey) && typeof event.key === "string" && event.key.toLowerCase() === "k";

export function LauncherToolbar() {
  const { catalog } = useLauncher();
  return <QuickSearch environment={catalog?.environment} />;
}

/**
 * The field and the environment tag. Memoised: the store changes on every
 * poll of a running download, and a field drawn again has its attributes
 * written again, which the engine then styles and paints again.
 */
const QuickSearch = memo(function QuickSearch({ environment }: { environment: CatalogStatus["environment"] | undefined }) {
  const { t } = useI18n();
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isQuickSearchShortcut(event)) return;
      event.preventDefault();
      input.current?.focus();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  // The field keeps what was typed; the catalog gets the bare words.
  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    publishCatalogSearch(text.trim());
    window.location.hash = routeHref({ name: "catalog" });
  };

  return (
    <>
      <form className="dnv-quick-search" role="search" onSubmit={submit}>
        <Icon name="search" size="sm" />
        <input
          ref={input}
          type="search"
          value={text}
          placeholder={t("launcher.toolbar.search")}
          aria-label={t("launcher.toolbar.search_label")}
          onChange={(event) => setText(event.target.value)}
        />
        <kbd className="dnv-kbd">{t("launcher.toolbar.shortcut")}</kbd>
      </form>
      <span className="dnv-toolbar__spacer" />
      {(environment === "local" || environment === "staging") && (
        <span className="dnv-env-tag">{t(`launcher.toolbar.env_${environment}`)}</span>
      )}
    </>
  );
});
