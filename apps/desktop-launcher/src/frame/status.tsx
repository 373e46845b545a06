import type { CatalogStatus } from "../bridge/records";
import { Button, Notice } from "../components";
import { useI18n, type Translator } from "../i18n";
import { useLauncher } from "../store";

/**
 * The banner's text. Without any catalog data there is no date to speak of;
 * offline, the data dates from when the store saw the service last; with a
 * server error, from the last successful fetch.
 */
export function bannerBody(status: CatalogStatus, offlineSince: string | null, translator: Translator): string {
  const { t, dateTime } = translator;
  if (status.origin === null) return t("launcher.catalog_status.no_data");
  const offline = status.connection === "offline";
  const date = offline ? offlineSince : status.fetched_at;
  const prefix = offline ? "launcher.offline" : "launcher.server";
  return date === null ? t(`${prefix}.body_undated`) : t(`${prefix}.body`, { date: dateTime(date) });
}

/** Says when the catalog service is offline or failing; nothing while it is online or being checked. */
export function CatalogStatusBanner() {
  const translator = useI18n();
  const { t } = translator;
  const { catalog, offline, refreshCatalog } = useLauncher();
  if (catalog === null || catalog.connection === "online" || catalog.connection === "checking") return null;
  const isOffline = catalog.connection === "offline";
  return (
    <Notice
      tone="warning"
      icon={isOffline ? "offline" : "warning"}
      title={t(isOffline ? "launcher.offline.title" : "launcher.server.title")}
      action={
        <Button
          variant="secondary"
          size="sm"
          icon="refresh"
          disabled={catalog.refreshing}
          onClick={() => void refreshCatalog()}
        >
          {t(catalog.refreshing ? "launcher.catalog_status.checking" : "launcher.catalog_status.retry")}
        </Button>
      }
    >
      {bannerBody(catalog, offline?.since ?? null, translator)}
    </Notice>
  );
}

/** Where the catalog on screen comes from, for the footer. */
export function CatalogOriginText() {
  const { t, dateTime } = useI18n();
  const { catalog } = useLauncher();
  if (catalog === null) return null;
  const date = catalog.fetched_at === null ? "—" : dateTime(catalog.fetched_at);
  const key = catalog.origin === null ? "launcher.catalog_status.none" : `launcher.catalog_status.${catalog.origin}`;
  return <span data-catalog-origin={catalog.origin ?? "none"}>{t(key, { date })}</span>;
}
