import { useMemo, useRef } from "react";
import { launcherCommands } from "../bridge/commands";
import type { DownloadTask, MediaRef } from "../bridge/records";
import { EmptyState, Notice, Page, Section } from "../components";
import { DownloadList } from "../downloads/DownloadPanel";
import { isFinishedTask, isMacPlatform } from "../downloads/phases";
import { useI18n } from "../i18n";
import { useCommandQuery, useLauncher } from "../store";

/** Each product's icon, from the library; the library is read for nothing else here. */
function useProductIcons(version: number): ReadonlyMap<string, MediaRef> {
  const library = useCommandQuery(() => launcherCommands.getLibrary(), [version]);
  return useMemo(
    () => new Map((library.data?.items ?? []).map((item) => [item.card.product_id, item.card.icon] as const)),
    [library.data],
  );
}

export function DownloadsScreen() {
  const { t } = useI18n();
  const { downloads, version } = useLauncher();
  const icons = useProductIcons(version);

  // Only a task seen unfinished while this screen is open may celebrate when it completes.
  const seen = useRef(new Set<string>());
  for (const task of downloads) if (!isFinishedTask(task)) seen.current.add(task.task_id);
  const celebrate = (task: DownloadTask) => task.state === "completed" && seen.current.has(task.task_id);

  const active = downloads.filter((task) => !isFinishedTask(task));
  const finished = downloads.filter(isFinishedTask).reverse();

  return (
    <Page
      title={t("launcher.downloads.title")}
      description={t(isMacPlatform() ? "launcher.downloads.description_macos" : "launcher.downloads.description")}
    >
      {downloads.some((task) => task.simulated) && (
        <Notice tone="warning" icon="info">
          {t("launcher.downloads.simulated")}
        </Notice>
      )}
      {downloads.length === 0 ? (
        <EmptyState icon="download" title={t("launcher.downloads.empty_title")} description={t("launcher.downloads.empty_body")} />
      ) : (
        <>
          {active.length > 0 && (
            <Section title={t("launcher.downloads.active", { count: active.length })}>
              <DownloadList tasks={active} icons={icons} celebrate={celebrate} />
            </Section>
          )}
          {finished.length > 0 && (
            <Section title={t("launcher.downloads.finished", { count: finished.length })}>
              <DownloadList tasks={finished} icons={icons} celebrate={celebrate} />
            </Section>
          )}
        </>
      )}
    </Page>
  );
}
