import { launcherCommands } from "../bridge/commands";
import type { AppInfo, CatalogStatus, DevState, DownloadTask, HomeFeed, Session, Settings } from "../bridge/records";
import { parseRoute } from "../router/routes";

/**
 * A command sent while the bundle is evaluated, before anything is rendered,
 * so that its answer can be in the first frame instead of arriving after a
 * frame of placeholders. Whoever shows it first claims it; a later reader
 * asks again.
 */
export interface EarlyAnswer<T> {
  readonly promise: Promise<T>;
  /** The outcome once it has arrived. */
  readonly outcome: { readonly ok: true; readonly value: T } | { readonly ok: false; readonly error: unknown } | null;
  claimed: boolean;
}

function early<T>(send: () => Promise<T>): EarlyAnswer<T> {
  let promise: Promise<T>;
  try {
    promise = send();
  } catch (error) {
    promise = Promise.reject(error);
  }
  const answer: { promise: Promise<T>; outcome: EarlyAnswer<T>["outcome"]; claimed: boolean } = {
    promise,
    outcome: null,
    claimed: false,
  };
  promise.then(
    (value) => {
      answer.outcome = { ok: true, value };
    },
    (error: unknown) => {
      answer.outcome = { ok: false, error };
    },
  );
  return answer;
}

/** What the store loads at start, all five or none. */
export interface StartAnswers {
  info: AppInfo;
  session: Session;
  settings: Settings;
  dev: DevState;
  downloads: DownloadTask[];
}

export interface EarlyStart {
  start: EarlyAnswer<StartAnswers>;
  status: EarlyAnswer<CatalogStatus>;
  /** Present when the page opened on the home screen. */
  home: EarlyAnswer<HomeFeed> | null;
}

let current: EarlyStart | null = null;

/** The store's five start-up reads, sent together now. */
export async function loadStartAnswers(): Promise<StartAnswers> {
  const [info, session, settings, dev, downloads] = await Promise.all([
    launcherCommands.getAppInfo(),
    launcherCommands.getSession(),
    launcherCommands.getSettings(),
    launcherCommands.getDevState(),
    launcherCommands.listDownloads(),
  ]);
  return { info, session, settings, dev, downloads };
}

/**
 * Sends the start-up commands of a page opened at `hash`, once: the store's
 * five, the catalog status and, when the page opens on the home screen, its
 * feed. Later calls answer what the first one sent.
 */
export function requestStartData(hash: string): EarlyStart {
  current ??= {
    start: early(loadStartAnswers),
    status: early(() => launcherCommands.getCatalogStatus()),
    home: parseRoute(hash).name === "home" ? early(() => launcherCommands.getHome()) : null,
  };
  return current;
}

/** What the start sent, if anything. */
export function earlyStart(): EarlyStart | null {
  return current;
}

/** Forgets what the start sent (for tests). */
export function forgetStartData(): void {
  current = null;
}

/** The answer, unless someone has already shown it. */
export function unclaimed<T>(answer: EarlyAnswer<T> | null | undefined): EarlyAnswer<T> | null {
  return answer === null || answer === undefined || answer.claimed ? null : answer;
}

/**
 * Resolves once every answer the start sent has arrived, or after `waitMs`,
 * whichever is first: the first frame waits that long at most for its data.
 */
export function startDataArrived(start: EarlyStart, waitMs: number): Promise<void> {
  const settled = [start.start, start.status, start.home].map((answer) => answer?.promise.then(
    () => {},
    () => {},
  ));
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, waitMs);
    void Promise.all(settled).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}
