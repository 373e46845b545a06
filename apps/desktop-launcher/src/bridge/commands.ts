import type {
  AppInfo,
  CatalogPage,
  CatalogQuery,
  CatalogStatus,
  DevState,
  DevStatePatch,
  DownloadTask,
  ExternalLinkResult,
  HomeFeed,
  AnnouncementView,
  LaunchResult,
  Library,
  ProductActions,
  ProductDetail,
  Session,
  Settings,
  SettingsPatch,
} from "./records";

/**
 * The native side's one entry point. Both the window and the test bridge put
 * it on the page before the front end's script runs. It resolves with the
 * command's parsed JSON answer and rejects with the error value: an
 * `IpcError` object, or the shell's own error text.
 */
export type InvokeFunction = (command: string, payload: InvokePayload) => Promise<unknown>;

/** What a command sends: its input under "args", or the empty object when it takes none. */
export type InvokePayload = { args: unknown } | Record<string, never>;

declare global {
  interface Window {
    __DUNVERRA_INVOKE__?: InvokeFunction;
  }
}

/** The command names, keyed by the function of `launcherCommands` that calls each. */
export const COMMAND_NAMES = Object.freeze({
  getAppInfo: "get_app_info",
  getSession: "get_session",
  signIn: "sign_in",
  signOut: "sign_out",
  getHome: "get_home",
  getCatalog: "get_catalog",
  getProduct: "get_product",
  getProductActions: "get_product_actions",
  getLibrary: "get_library",
  listAnnouncements: "list_announcements",
  claimFreeProduct: "claim_free_product",
  startDownload: "start_download",
  pauseDownload: "pause_download",
  resumeDownload: "resume_download",
  cancelDownload: "cancel_download",
  retryDownload: "retry_download",
  listDownloads: "list_downloads",
  uninstallProduct: "uninstall_product",
  openProduct: "open_product",
  openExternalLink: "open_external_link",
  getSettings: "get_settings",
  updateSettings: "update_settings",
  getDevState: "get_dev_state",
  updateDevState: "update_dev_state",
  getCatalogStatus: "get_catalog_status",
  refreshCatalog: "refresh_catalog",
} as const);

export type CommandName = (typeof COMMAND_NAMES)[keyof typeof COMMAND_NAMES];

/**
 * Calls one command. Commands without input send the empty object; the others
 * send their input under "args". Whatever goes wrong, including a page without
 * the bridge, ends as a rejection, never as a synchronous throw.
 */
export function callCommand<T>(name: CommandName, args?: unknown): Promise<T> {
  try {
    const invoke = window.__DUNVERRA_INVOKE__;
    if (typeof invoke !== "function") return Promise.reject(new Error("the native bridge is missing"));
    const answer = invoke(name, args === undefined ? {} : { args });
    return Promise.resolve(answer) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

const productArgs = (product_id: string) => ({ product_id });
const taskArgs = (task_id: string) => ({ task_id });

export const launcherCommands = Object.freeze({
  getAppInfo: () => callCommand<AppInfo>(COMMAND_NAMES.getAppInfo),
  getSession: () => callCommand<Session>(COMMAND_NAMES.getSession),
  signIn: () => callCommand<Session>(COMMAND_NAMES.signIn),
  signOut: () => callCommand<Session>(COMMAND_NAMES.signOut),
  getHome: () => callCommand<HomeFeed>(COMMAND_NAMES.getHome),
  getCatalog: (query: CatalogQuery) => callCommand<CatalogPage>(COMMAND_NAMES.getCatalog, query),
  getProduct: (productId: string) => callCommand<ProductDetail>(COMMAND_NAMES.getProduct, productArgs(productId)),
  getProductActions: (productId: string) =>
    callCommand<ProductActions>(COMMAND_NAMES.getProductActions, productArgs(productId)),
  getLibrary: () => callCommand<Library>(COMMAND_NAMES.getLibrary),
  listAnnouncements: () => callCommand<AnnouncementView[]>(COMMAND_NAMES.listAnnouncements),
  claimFreeProduct: (productId: string) =>
    callCommand<ProductActions>(COMMAND_NAMES.claimFreeProduct, productArgs(productId)),
  startDownload: (productId: string) => callCommand<DownloadTask>(COMMAND_NAMES.startDownload, productArgs(productId)),
  pauseDownload: (taskId: string) => callCommand<DownloadTask>(COMMAND_NAMES.pauseDownload, taskArgs(taskId)),
  resumeDownload: (taskId: string) => callCommand<DownloadTask>(COMMAND_NAMES.resumeDownload, taskArgs(taskId)),
  cancelDownload: (taskId: string) => callCommand<null>(COMMAND_NAMES.cancelDownload, taskArgs(taskId)),
  retryDownload: (taskId: string) => callCommand<DownloadTask>(COMMAND_NAMES.retryDownload, taskArgs(taskId)),
  listDownloads: () => callCommand<DownloadTask[]>(COMMAND_NAMES.listDownloads),
  uninstallProduct: (productId: string) =>
    callCommand<ProductActions>(COMMAND_NAMES.uninstallProduct, productArgs(productId)),
  openProduct: (productId: string) => callCommand<LaunchResult>(COMMAND_NAMES.openProduct, productArgs(productId)),
  openExternalLink: (url: string) => callCommand<ExternalLinkResult>(COMMAND_NAMES.openExternalLink, { url }),
  getSettings: () => callCommand<Settings>(COMMAND_NAMES.getSettings),
  updateSettings: (patch: SettingsPatch) => callCommand<Settings>(COMMAND_NAMES.updateSettings, patch),
  getDevState: () => callCommand<DevState>(COMMAND_NAMES.getDevState),
  updateDevState: (patch: DevStatePatch) => callCommand<DevState>(COMMAND_NAMES.updateDevState, patch),
  getCatalogStatus: () => callCommand<CatalogStatus>(COMMAND_NAMES.getCatalogStatus),
  refreshCatalog: () => callCommand<CatalogStatus>(COMMAND_NAMES.refreshCatalog),
});

export type LauncherCommands = typeof launcherCommands;
