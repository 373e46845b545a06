import type { ReactNode } from "react";
import { launcherCommands } from "../bridge/commands";
import type { CatalogConnection, DownloadTask, MediaRef } from "../bridge/records";
import { Badge, Button, Icon, Notice, StatusLabel, type IconName } from "../components";
import { artMonogram, GlowCanvas, MediaImage, ProgressBar, useMonotonicMax } from "../controls";
import { useI18n } from "../i18n";
import { productHref } from "../router";
import { useLauncher } from "../store";
import {
  DOWNLOAD_PHASES,
  DOWNLOAD_STATE_LOOK,
  downloadErrorKey,
  downloadPhaseIndex,
  etaMessage,
  isMacPlatform,
  isRunningTask,
  phaseStatus,
  rawFraction,
} from "./phases";

export function EtaText({ seconds }: { seconds: number }) {
  const { t } = useI18n();
  const { key, params } = etaMessage(seconds);
  return <>{t(key, params)}</>;
}

function useBytesText(task: DownloadTask): string {
  const { t, bytes } = useI18n();
  return t("product.download.bytes", { done: bytes(task.bytes_done), total: bytes(task.bytes_total) });
}

function ErrorNotice({ task }: { task: DownloadTask }) {
  const { t } = useI18n();
  if (task.error === null) return null;
  return <Notice tone="danger">{t(downloadErrorKey(task.error, isMacPlatform()))}</Notice>;
}

export function DownloadActivity({
  icon,
  title,
  body,
  progress,
  facts,
}: {
  icon: IconName;
  title: ReactNode;
  body: ReactNode;
  progress: ReactNode;
  facts: ReactNode;
}) {
  return (
    <div className="dnv-download__activity">
      <span className="dnv-download__activity-icon">
        <Icon name={icon} />
      </span>
      <div className="dnv-download__activity-text">
        <h4 className="dnv-download__activity-title">{title}</h4>
        <p className="dnv-download__note">{body}</p>
        {progress}
        <p className="dnv-download__facts">{facts}</p>
      </div>
    </div>
  );
}

interface BodyProps {
  task: DownloadTask;
  /** The shown fraction: the largest seen for this task. */
  fraction: number;
  connection: CatalogConnection | null;
}

function MeterBody({ task, fraction, connection }: BodyProps) {
  const { t, bytes, number } = useI18n();
  const bytesText = useBytesText(task);
  const downloading = task.state === "downloading";
  const speed = task.speed_bytes_per_second;
  const speedText =
    speed > 0
      ? t("product.download.speed", { speed: bytes(speed) })
      : t(downloading ? "product.download.speed_measuring" : "product.download.speed_none");
  const receiving = downloading && speed > 0;
  const linkState = receiving ? "receiving" : (connection ?? "checking");
  const connectionText = receiving
    ? t("product.download.connection_receiving")
    : connection !== null
      ? t(`product.download.connection_${connection}`)
      : t("product.download.speed_measuring");
  const stats: [string, ReactNode][] = [
    ["product.download.stat_bytes", bytesText],
    ["product.download.stat_speed", speedText],
    [
      "product.download.stat_eta",
      downloading && task.eta_seconds !== null ? <EtaText seconds={task.eta_seconds} /> : t("product.download.eta_unknown"),
    ],
    [
      "product.download.stat_connection",
      <span className={`dnv-download__link-state dnv-download__link-state--${linkState}`}>{connectionText}</span>,
    ],
  ];
  return (
    <>
      <div className="dnv-download__meter">
        <p className="dnv-download__percent" aria-hidden="true">
          {number(fraction, { style: "percent" })}
        </p>
        <ProgressBar
          value={fraction}
          resetKey={task.task_id}
          live={downloading}
          label={t("product.download.progress", { title: task.title })}
          valueText={bytesText}
        />
      </div>
      <dl className="dnv-download__stats">
        {stats.map(([key, value]) => (
          <div key={key}>
            <dt>{t(key)}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      {task.state === "queued" && <p className="dnv-download__note">{t("product.download.queued")}</p>}
      {task.state === "paused" && (
        <p className="dnv-download__note">{t("product.download.paused", { done: bytes(task.bytes_done) })}</p>
      )}
      <ErrorNotice task={task} />
    </>
  );
}

/** What a task's card shows between its stepper and its buttons; depends on the state alone. */
export function DownloadPanelBody({ task, fraction, connection }: BodyProps) {
  const { t } = useI18n();
  const bytesText = useBytesText(task);
  const mac = isMacPlatform();
  const phase = downloadPhaseIndex(task.state, task.error);
  switch (task.state) {
    case "queued":
    case "downloading":
    case "paused":
      return <MeterBody task={task} fraction={fraction} connection={connection} />;
    case "failed":
      if (phase === 0) return <MeterBody task={task} fraction={fraction} connection={connection} />;
      return (
        <>
          <p className="dnv-download__note">{bytesText}</p>
          <ErrorNotice task={task} />
        </>
      );
    case "verifying":
      return (
        <DownloadActivity
          icon="shield"
          title={t("product.download.verifying_title")}
          body={t("product.download.verifying_body")}
          progress={<ProgressBar value={null} label={t("product.download.progress_verify", { title: task.title })} />}
          facts={bytesText}
        />
      );
    case "installing": {
      const note = t("product.download.installing_note");
      return (
        <DownloadActivity
          icon="program"
          title={t(mac ? "product.download.installing_title_macos" : "product.download.installing_title")}
          body={t(mac ? "product.download.installing_body_macos" : "product.download.installing_body")}
          progress={<ProgressBar value={null} label={t("product.download.progress_install", { title: task.title })} />}
          facts={task.simulated ? note : `${t("product.download.verified")} · ${note}`}
        />
      );
    }
    case "completed":
      return (
        <div className="dnv-download__ready">
          <span className="dnv-download__seal">
            <Icon name="check" />
          </span>
          <div>
            <h4 className="dnv-download__ready-title">
              {t(task.kind === "update" ? "product.download.completed_update" : "product.download.completed_install", {
                version: task.version,
              })}
            </h4>
            <p className="dnv-download__note">
              {t(
                task.simulated
                  ? "product.download.completed_simulated"
                  : mac
                    ? "product.download.completed_body_macos"
                    : "product.download.completed_body",
              )}
            </p>
          </div>
        </div>
      );
    case "cancelled":
      return <p className="dnv-download__note">{t("product.download.cancelled")}</p>;
  }
}

function PhaseStepper({ task }: { task: DownloadTask }) {
  const { t } = useI18n();
  return (
    <ol className="dnv-download__phases" aria-label={t("product.download.phases", { title: task.title })}>
      {DOWNLOAD_PHASES.map((phase, index) => {
        const status = phaseStatus(index, task);
        return (
          <li
            key={phase}
            className={`dnv-download__phase dnv-download__phase--${status}`}
            aria-current={status === "current" ? "step" : undefined}
          >
            <span className="dnv-download__marker">
              {status === "done" ? (
                <Icon name="check" size="sm" />
              ) : status === "failed" ? (
                <Icon name="close" size="sm" />
              ) : (
                index + 1
              )}
            </span>
            <span className="dnv-download__phase-label">{t(`product.download.phase_${phase}`)}</span>
            <span className="dnv-visually-hidden">{t(`product.download.phase_${status}`)}</span>
          </li>
        );
      })}
    </ol>
  );
}

export interface DownloadPanelProps {
  task: DownloadTask;
  href: string;
  icon: MediaRef | null;
  connection: CatalogConnection | null;
  celebrate?: boolean;
  onPause: () => void;
  onResume: () => void;
  onRetry: () => void;
  onCancel: () => void;
}

export function DownloadPanel({
  task,
  href,
  icon,
  connection,
  celebrate = false,
  onPause,
  onResume,
  onRetry,
  onCancel,
}: DownloadPanelProps) {
  const { t } = useI18n();
  const fraction = useMonotonicMax(rawFraction(task), task.task_id);
  const look = DOWNLOAD_STATE_LOOK[task.state];
  const { state } = task;

  const action = (
    key: string,
    text: string,
    variant: "primary" | "secondary" | "ghost",
    iconName: IconName,
    onClick: () => void,
  ) => (
    <Button
      key={key}
      size="sm"
      variant={variant}
      icon={iconName}
      aria-label={t("product.download.action_label", { action: text, title: task.title })}
      onClick={onClick}
    >
      {text}
    </Button>
  );
  const actions: ReactNode[] = [];
  if (state === "downloading" || state === "queued")
    actions.push(action("pause", t("product.download.pause"), "secondary", "pause", onPause));
  if (state === "paused") actions.push(action("resume", t("product.download.resume"), "primary", "play", onResume));
  if (state === "failed") {
    const retryText = t(task.error === null ? "product.download.retry" : `product.download.retry_${task.error}`);
    actions.push(action("retry", retryText, "primary", "refresh", onRetry));
  }
  if (state === "queued" || state === "downloading" || state === "paused" || state === "failed")
    actions.push(action("cancel", t("product.download.cancel"), "ghost", "close", onCancel));

  return (
    <article
      className={celebrate ? "dnv-download dnv-download--celebrate" : "dnv-download"}
      data-tilt="hero"
      data-state={state}
      data-running={isRunningTask(task) ? "" : undefined}
    >
      <GlowCanvas url={icon?.url ?? null} seed={task.product_id} className="dnv-download__glow" />
      <span className="dnv-download__light" data-tilt-light="" aria-hidden="true" />
      <div className="dnv-download__head">
        <MediaImage url={icon?.url ?? null} seed={task.product_id} alt={icon?.alt ?? ""} mark={artMonogram(task.title)} />
        <div className="dnv-download__heading">
          <h3 className="dnv-download__title">
            <a className="dnv-download__link" href={href} aria-label={t("product.download.open", { title: task.title })}>
              {task.title}
            </a>
          </h3>
          <p className="dnv-download__meta">
            {t("product.download.meta", { kind: t(`product.download.kind_${task.kind}`), version: task.version })}
          </p>
        </div>
        <div className="dnv-download__badges">
          {task.simulated && <Badge tone="warning">{t("product.download.simulated")}</Badge>}
          <StatusLabel tone={look.tone} icon={look.icon} label={t(`product.download.state_${state}`)} />
        </div>
      </div>
      {state !== "cancelled" && <PhaseStepper task={task} />}
      <div className="dnv-download__body" key={state}>
        <DownloadPanelBody task={task} fraction={fraction} connection={connection} />
      </div>
      <div className="dnv-download__actions">{actions}</div>
    </article>
  );
}

/** The panels of some tasks; their buttons call the task commands and then reread the list. */
export function DownloadList({
  tasks,
  icons,
  celebrate,
}: {
  tasks: readonly DownloadTask[];
  icons: ReadonlyMap<string, MediaRef>;
  celebrate: (task: DownloadTask) => boolean;
}) {
  const { catalog, refreshDownloads, invalidate, reportError } = useLauncher();
  const run = (command: (taskId: string) => Promise<unknown>, taskId: string) => async () => {
    try {
      await command(taskId);
      await refreshDownloads();
      invalidate();
    } catch (error) {
      reportError(error);
    }
  };
  return (
    <ol className="dnv-download-list">
      {tasks.map((task) => (
        <li key={task.task_id}>
          <DownloadPanel
            task={task}
            href={productHref(task.product_id)}
            icon={icons.get(task.product_id) ?? null}
            connection={catalog?.connection ?? null}
            celebrate={celebrate(task)}
            onPause={run(launcherCommands.pauseDownload, task.task_id)}
            onResume={run(launcherCommands.resumeDownload, task.task_id)}
            onRetry={run(launcherCommands.retryDownload, task.task_id)}
            onCancel={run(launcherCommands.cancelDownload, task.task_id)}
          />
        </li>
      ))}
    </ol>
  );
}
