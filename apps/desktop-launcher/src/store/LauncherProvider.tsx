import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { launcherCommands } from "../bridge/commands";
import { toIpcError } from "../bridge/errors";
import type {
  AppInfo,
  CatalogQuery,
  CatalogStatus,
  DevState,
  DevStatePatch,
  DownloadState,
  DownloadTask,
  ProductAction,
  ProductCard,
  ReduceMotion,
  Session,
  Settings,
  SettingsPatch,
} from "../bridge/records";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { useToast, type ToastTone } from "../components/toast";
import { setMotionPreference, type MotionPreference } from "../design/motion";
import { errorKey } from "../i18n/keys";
import { useI18n } from "../i18n/I18nProvider";
import type { MessageParams } from "../i18n/format";
import { navigate } from "../router/routes";
import { earlyStart, loadStartAnswers, unclaimed, type StartAnswers } from "./earlyStart";

export const STATUS_POLL_REFRESHING_MS = 1000;
export const STATUS_POLL_IDLE_MS = 15_000;
export const DOWNLOAD_POLL_MS = 400;
/** Task states that keep the task list polled; a paused task waits for the user. */
export const ACTIVE_DOWNLOAD_STATES: readonly DownloadState[] = Object.freeze([
  "queued",
  "downloading",
  "verifying",
  "installing",
]);
export const MOTION_BY_SETTING: Readonly<Record<ReduceMotion, MotionPreference>> = Object.freeze({
  system: "system",
  on: "reduced",
  off: "full",
});
/** The filter the catalog screen starts from. */
export const INITIAL_CATALOG_FILTERS: Readonly<CatalogQuery> = Object.freeze({
  text: "",
  kinds: [],
  os: [],
  formats: [],
  categories: [],
  license: [],
  sort: "newest",
});

// A purchase on the web site is looked for when the window regains focus,
// for half an hour after the site was opened, at most every 15 seconds.
const BUY_ON_SITE_WINDOW_MS = 1_800_000;
const FOCUS_LIBRARY_INTERVAL_MS = 15_000;
const FOCUS_REFRESH_INTERVAL_MS = 60_000;

export interface LauncherValue {
  info: AppInfo | null;
  session: Session | null;
  settings: Settings | null;
  dev: DevState | null;
  catalog: CatalogStatus | null;
  /** Set while the catalog service is offline, with the time the shown data dates from. */
  offline: { since: string } | null;
  downloads: readonly DownloadTask[];
  /** Grows on every change that may affect other screens; queries pass it among their dependencies. */
  version: number;
  busyProduct: string | null;
  invalidate(): void;
  refreshCatalog(): Promise<void>;
  /** Re-reads the task list; rejects when the read fails. */
  refreshDownloads(): Promise<void>;
  signIn(): Promise<boolean>;
  signOut(): Promise<void>;
  updateSettings(patch: SettingsPatch): Promise<void>;
  updateDev(patch: DevStatePatch): Promise<void>;
  /** Runs a product action of a card; failures end as toasts, so the promise never rejects. */
  runCommand(card: ProductCard, action: ProductAction): Promise<void>;
  openLink(url: string): void;
  reportError(error: unknown): void;
}

const LauncherContext = createContext<LauncherValue | null>(null);

export function useLauncher(): LauncherValue {
  const value = useContext(LauncherContext);
  if (value === null) throw new Error("useLauncher() needs a <LauncherProvider> above it");
  return value;
}

/** The part of the store a product card reads: the busy mark and the product actions. */
export type ProductActionsValue = Pick<LauncherValue, "busyProduct" | "runCommand">;

const ProductActionsContext = createContext<ProductActionsValue | null>(null);

/**
 * The store's product actions and busy mark alone. A card that reads them
 * through this hook renders again only when the busy mark moves, not on every
 * poll of a running download, which changes the rest of the store.
 */
export function useProductActions(): ProductActionsValue {
  const value = useContext(ProductActionsContext);
  if (value === null) throw new Error("useProductActions() needs a <LauncherProvider> above it");
  return value;
}

const isActive = (task: DownloadTask) => ACTIVE_DOWNLOAD_STATES.includes(task.state);

function statusKey(status: CatalogStatus): string {
  return `${status.revision ?? "-"}|${status.origin ?? "-"}|${status.connection}`;
}

const sameSession = (a: Session, b: Session) => JSON.stringify(a) === JSON.stringify(b);

function applyMotionSetting(setting: ReduceMotion): void {
  setMotionPreference(MOTION_BY_SETTING[setting] ?? "system");
}

/** The task a pause, resume, retry or cancel of a product acts on: its latest one not completed. */
function latestOpenTask(tasks: readonly DownloadTask[], productId: string): DownloadTask | undefined {
  return tasks.findLast((task) => task.product_id === productId && task.state !== "completed");
}

/** What the page's start asked for and got before the store's first render, to show in it. */
function arrivedAtStart(): { start: StartAnswers | null; status: CatalogStatus | null } {
  const early = earlyStart();
  const start = unclaimed(early?.start)?.outcome;
  const status = unclaimed(early?.status)?.outcome;
  return { start: start?.ok ? start.value : null, status: status?.ok ? status.value : null };
}

/** Work finished before the window opened is not news. */
function completedIds(tasks: readonly DownloadTask[]): Set<string> {
  return new Set(tasks.filter((task) => task.state === "completed").map((task) => task.task_id));
}

function offlineSince(catalog: CatalogStatus | null, dev: DevState | null): { since: string } | null {
  if (catalog === null || catalog.connection !== "offline") return null;
  const since = catalog.fetched_at ?? dev?.demo_clock ?? catalog.checked_at ?? null;
  return since === null ? null : { since };
}

/**
 * The application-wide state: loads it at start, polls the catalog status and
 * the active downloads, runs the product actions and reports their outcome as
 * toasts. Needs `I18nProvider` and `ToastProvider` above it.
 */
export function LauncherProvider({ children }: { children?: ReactNode }) {
  const translator = useI18n();
  const toast = useToast();

  // The start-up answers that are already here are in the first render.
  const [arrived] = useState(arrivedAtStart);
  const [info, setInfo] = useState<AppInfo | null>(arrived.start?.info ?? null);
  const [session, setSession] = useState<Session | null>(arrived.start?.session ?? null);
  const [settings, setSettings] = useState<Settings | null>(arrived.start?.settings ?? null);
  const [dev, setDev] = useState<DevState | null>(arrived.start?.dev ?? null);
  const [catalog, setCatalog] = useState<CatalogStatus | null>(arrived.status);
  const [downloads, setDownloads] = useState<readonly DownloadTask[]>(arrived.start?.downloads ?? []);
  const [version, setVersion] = useState(0);
  const [busyProduct, setBusyProduct] = useState<string | null>(null);
  const [pendingUninstall, setPendingUninstall] = useState<ProductCard | null>(null);

  // Read by operations that must see the latest value, not the one of the render that created them.
  const latestDownloads = useRef<readonly DownloadTask[]>(arrived.start?.downloads ?? []);
  const latestSession = useRef<Session | null>(arrived.start?.session ?? null);
  const pendingRef = useRef<ProductCard | null>(null);
  const seenCompleted = useRef(completedIds(arrived.start?.downloads ?? []));
  const catalogStatusKey = useRef<string | null>(arrived.status === null ? null : statusKey(arrived.status));
  const lastBuyOnSite = useRef(0);
  const lastFocusLibrary = useRef(0);
  const lastFocusRefresh = useRef(0);
  const started = useRef(false);

  const ops = useMemo(() => {
    const notify = (tone: ToastTone, key: string, params?: MessageParams) =>
      toast.show({ tone, message: translator.t(key, params) });
    const reportError = (error: unknown) => notify("danger", errorKey(toIpcError(error).code));
    const invalidate = () => setVersion((current) => current + 1);

    const showDownloads = (tasks: readonly DownloadTask[]) => {
      latestDownloads.current = tasks;
      setDownloads(tasks);
    };

    const showSession = (answered: Session) => {
      latestSession.current = answered;
      setSession(answered);
    };

    // The backend may learn after start that the session has ended (when it
    // is refused the account's library): once the start-up load has shown a
    // session, what the screens show of the account follows the backend's.
    const followSession = (answered: Session) => {
      const previous = latestSession.current;
      if (previous === null || sameSession(previous, answered)) return;
      showSession(answered);
      invalidate();
    };

    const applyStatus = (status: CatalogStatus) => {
      setCatalog(status);
      const key = statusKey(status);
      const previous = catalogStatusKey.current;
      catalogStatusKey.current = key;
      if (previous !== null && previous !== key) invalidate();
    };

    const refreshDownloads = async () => {
      const tasks = await launcherCommands.listDownloads();
      showDownloads(tasks);
      let finished = false;
      for (const task of tasks) {
        if (task.state !== "completed" || seenCompleted.current.has(task.task_id)) continue;
        seenCompleted.current.add(task.task_id);
        finished = true;
        notify("success", task.simulated ? "launcher.toast.download_done" : "launcher.toast.installed", {
          title: task.title,
        });
      }
      if (finished) invalidate();
    };

    // The page's start may have sent these already: their answers, in the
    // first render when they came before it, are used instead of asking again.
    const loadAtStart = async () => {
      const early = unclaimed(earlyStart()?.start);
      if (early !== null) early.claimed = true;
      if (arrived.start !== null) return;
      try {
        const answers = early === null ? await loadStartAnswers() : await early.promise;
        setInfo(answers.info);
        showSession(answers.session);
        setSettings(answers.settings);
        setDev(answers.dev);
        for (const id of completedIds(answers.downloads)) seenCompleted.current.add(id);
        showDownloads(answers.downloads);
        applyMotionSetting(answers.settings.reduce_motion);
      } catch (error) {
        reportError(error);
      }
    };

    const refreshCatalog = async () => {
      try {
        applyStatus(await launcherCommands.refreshCatalog());
      } catch (error) {
        reportError(error);
      }
    };

    const onFocus = () => {
      if (document.visibilityState !== "visible") return;
      const now = Date.now();
      if (now - lastBuyOnSite.current < BUY_ON_SITE_WINDOW_MS && now - lastFocusLibrary.current >= FOCUS_LIBRARY_INTERVAL_MS) {
        lastFocusLibrary.current = now;
        launcherCommands.getLibrary().then(() => invalidate(), () => {});
      }
      if (now - lastFocusRefresh.current >= FOCUS_REFRESH_INTERVAL_MS) {
        lastFocusRefresh.current = now;
        launcherCommands.refreshCatalog().then(applyStatus, () => {});
      }
    };

    const signIn = async () => {
      try {
        const answered = await launcherCommands.signIn();
        showSession(answered);
        const accountSignIn = answered.state === "signed_in" && !answered.simulated;
        notify("success", accountSignIn ? "launcher.account.signed_in_toast_account" : "launcher.account.signed_in_toast");
        invalidate();
        return true;
      } catch (error) {
        reportError(error);
        return false;
      }
    };

    const signOut = async () => {
      try {
        showSession(await launcherCommands.signOut());
        notify("info", "launcher.account.signed_out_toast");
        await refreshDownloads();
        invalidate();
      } catch (error) {
        reportError(error);
      }
    };

    const updateSettings = async (patch: SettingsPatch) => {
      try {
        const answered = await launcherCommands.updateSettings(patch);
        setSettings(answered);
        applyMotionSetting(answered.reduce_motion);
        notify("success", "launcher.settings.saved");
        // The channel decides which releases every product offers.
        if (patch.channel !== undefined) invalidate();
      } catch (error) {
        reportError(error);
      }
    };

    const updateDev = async (patch: DevStatePatch) => {
      try {
        setDev(await launcherCommands.updateDevState(patch));
        showSession(await launcherCommands.getSession());
        applyStatus(await launcherCommands.getCatalogStatus());
        await refreshDownloads();
        invalidate();
      } catch (error) {
        reportError(error);
      }
    };

    const openLink = (url: string) => {
      launcherCommands.openExternalLink(url).then((answered) => {
        if (answered.simulated) notify("info", "launcher.toast.link", { url: answered.url });
      }, reportError);
    };

    // One product carries the busy mark at a time: a later operation takes it,
    // and whichever ends first clears it.
    const runWithBusy = async (card: ProductCard, operation: () => Promise<unknown>) => {
      setBusyProduct(card.product_id);
      try {
        await operation();
        await refreshDownloads();
        invalidate();
      } catch (error) {
        reportError(error);
      } finally {
        setBusyProduct(null);
      }
    };

    const onLatestTask = (card: ProductCard, command: (taskId: string) => Promise<unknown>) => {
      const task = latestOpenTask(latestDownloads.current, card.product_id);
      return task === undefined ? Promise.resolve() : runWithBusy(card, () => command(task.task_id));
    };

    const runCommand = async (card: ProductCard, action: ProductAction) => {
      const id = card.product_id;
      const title = card.title;
      switch (action) {
        case "buy_on_site":
          if (!card.site_url) return;
          lastBuyOnSite.current = Date.now();
          openLink(card.site_url);
          return;
        case "view_on_site":
          if (card.site_url) openLink(card.site_url);
          return;
        case "sign_in":
          navigate({ name: "account" });
          return;
        case "view_included":
          navigate({ name: "product", id });
          return;
        case "claim_free":
          return runWithBusy(card, async () => {
            await launcherCommands.claimFreeProduct(id);
            notify("success", "launcher.toast.claimed", { title });
          });
        case "install":
        case "update":
          return runWithBusy(card, async () => {
            const task = await launcherCommands.startDownload(id);
            notify("info", task.simulated ? "launcher.toast.download_started" : "launcher.toast.download_started_real", {
              title,
            });
          });
        case "open":
          return runWithBusy(card, async () => {
            const launched = await launcherCommands.openProduct(id);
            notify("info", launched.simulated ? "launcher.toast.opened" : "launcher.toast.opened_real", { title });
          });
        case "uninstall":
          pendingRef.current = card;
          setPendingUninstall(card);
          return;
        case "pause":
          return onLatestTask(card, launcherCommands.pauseDownload);
        case "resume":
          return onLatestTask(card, launcherCommands.resumeDownload);
        case "retry":
          return onLatestTask(card, launcherCommands.retryDownload);
        case "cancel_download":
          return onLatestTask(card, launcherCommands.cancelDownload);
        default:
          // The status-only actions ("queued", "installed", ...) do nothing.
          return;
      }
    };

    const cancelUninstall = () => {
      pendingRef.current = null;
      setPendingUninstall(null);
    };

    const confirmUninstall = () => {
      // Read from the ref so that a second submit of the same dialog finds nothing left to do.
      const card = pendingRef.current;
      cancelUninstall();
      if (card === null) return;
      launcherCommands.uninstallProduct(card.product_id).then(() => {
        notify("success", "launcher.toast.uninstalled", { title: card.title });
        invalidate();
      }, reportError);
    };

    return {
      invalidate,
      reportError,
      applyStatus,
      followSession,
      refreshDownloads,
      loadAtStart,
      refreshCatalog,
      onFocus,
      signIn,
      signOut,
      updateSettings,
      updateDev,
      openLink,
      runCommand,
      cancelUninstall,
      confirmUninstall,
    };
  }, [toast, translator, arrived]);

  // Before the first frame is painted, so that it moves as the setting says.
  useLayoutEffect(() => {
    if (arrived.start !== null) applyMotionSetting(arrived.start.settings.reduce_motion);
  }, [arrived]);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void ops.loadAtStart();
  }, [ops]);

  // The status is read at once and then on a period that depends on whether
  // a refresh runs; a flip of that flag restarts the timer with a fresh read.
  // Each period also reads the session.
  const statusRefreshing = catalog === null || catalog.refreshing;
  useEffect(() => {
    let live = true;
    const read = (answer: Promise<CatalogStatus> = launcherCommands.getCatalogStatus()) => {
      answer.then(
        (status) => {
          if (live) ops.applyStatus(status);
        },
        () => {},
      );
    };
    const poll = () => {
      read();
      launcherCommands.getSession().then(
        (answered) => {
          if (live) ops.followSession(answered);
        },
        () => {},
      );
    };
    // The page's start read the status already: that read is this one.
    const early = unclaimed(earlyStart()?.status);
    if (early === null) {
      read();
    } else {
      early.claimed = true;
      if (arrived.status === null) read(early.promise);
    }
    const timer = window.setInterval(poll, statusRefreshing ? STATUS_POLL_REFRESHING_MS : STATUS_POLL_IDLE_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [statusRefreshing, ops, arrived]);

  const tasksActive = downloads.some(isActive);
  useEffect(() => {
    if (!tasksActive) return;
    const timer = window.setInterval(() => {
      ops.refreshDownloads().catch(ops.reportError);
    }, DOWNLOAD_POLL_MS);
    return () => window.clearInterval(timer);
  }, [tasksActive, ops]);

  useEffect(() => {
    window.addEventListener("focus", ops.onFocus);
    document.addEventListener("visibilitychange", ops.onFocus);
    return () => {
      window.removeEventListener("focus", ops.onFocus);
      document.removeEventListener("visibilitychange", ops.onFocus);
    };
  }, [ops]);

  const value = useMemo<LauncherValue>(
    () => ({
      info,
      session,
      settings,
      dev,
      catalog,
      offline: offlineSince(catalog, dev),
      downloads,
      version,
      busyProduct,
      invalidate: ops.invalidate,
      refreshCatalog: ops.refreshCatalog,
      refreshDownloads: ops.refreshDownloads,
      signIn: ops.signIn,
      signOut: ops.signOut,
      updateSettings: ops.updateSettings,
      updateDev: ops.updateDev,
      runCommand: ops.runCommand,
      openLink: ops.openLink,
      reportError: ops.reportError,
    }),
    [info, session, settings, dev, catalog, downloads, version, busyProduct, ops],
  );

  const productActions = useMemo<ProductActionsValue>(
    () => ({ busyProduct, runCommand: ops.runCommand }),
    [busyProduct, ops],
  );

  return (
    <LauncherContext.Provider value={value}>
      <ProductActionsContext.Provider value={productActions}>{children}</ProductActionsContext.Provider>
      <ConfirmDialog
        open={pendingUninstall !== null}
        tone="danger"
        title={translator.t("launcher.confirm.uninstall_title", { title: pendingUninstall?.title ?? "" })}
        confirmLabel={translator.t("launcher.confirm.uninstall")}
        onCancel={ops.cancelUninstall}
        onConfirm={ops.confirmUninstall}
      >
        <p>{translator.t("launcher.confirm.uninstall_body")}</p>
      </ConfirmDialog>
    </LauncherContext.Provider>
  );
}
