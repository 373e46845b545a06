import { useCallback, useEffect, useRef, useState, type DependencyList, type ReactNode } from "react";
import { toIpcError } from "../bridge/errors";
import type { IpcError } from "../bridge/records";
import { ErrorState, LoadingRegion } from "../components/states";
import { errorKey } from "../i18n/keys";
import { useI18n } from "../i18n/I18nProvider";
import type { EarlyAnswer } from "./earlyStart";

export interface QueryResult<T> {
  /** The last successful answer; kept through reloads and failed reloads. */
  data: T | undefined;
  /** The last failure, cleared by the next success. */
  error: IpcError | undefined;
  /** True only until the first answer of any kind while no data is held. */
  loading: boolean;
  reload: () => void;
}

interface Answer<T> {
  data: T | undefined;
  error: IpcError | undefined;
  answered: boolean;
}

function start<T>(fetcher: () => Promise<T>): Promise<T> {
  try {
    return fetcher();
  } catch (error) {
    return Promise.reject(error);
  }
}

const sameKey = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length === b.length && a.every((value, index) => Object.is(value, b[index]));

function answerOf<T>(early: EarlyAnswer<T> | null): Answer<T> {
  const outcome = early?.outcome;
  if (outcome?.ok) return { data: outcome.value, error: undefined, answered: true };
  if (outcome) return { data: undefined, error: toIpcError(outcome.error), answered: true };
  return { data: undefined, error: undefined, answered: false };
}

/**
 * Runs `fetcher` on mount, on every change of `dependencies` and on `reload`.
 * Only the latest run may apply its answer: one overtaken by a newer run or by
 * the component's removal is dropped when it arrives (the command itself is
 * not cancelled). An `early` answer to the same command, sent before the page
 * rendered, stands for the first run: shown at once when it has arrived.
 */
export function useCommandQuery<T>(
  fetcher: () => Promise<T>,
  dependencies: DependencyList,
  early: EarlyAnswer<T> | null = null,
): QueryResult<T> {
  const latestFetcher = useRef(fetcher);
  latestFetcher.current = fetcher;
  const [reloads, setReloads] = useState(0);
  const runKey = [...dependencies, reloads];
  // The early answer stands for the runs with the first render's
  // dependencies; what that render showed of it, read once.
  const firstRun = useRef<{ early: EarlyAnswer<T>; shown: boolean; key: readonly unknown[] } | null>(
    early === null ? null : { early, shown: early.outcome !== null, key: runKey },
  );
  const [answer, setAnswer] = useState<Answer<T>>(() => answerOf(early));

  // The fetcher comes from the ref, so that only the caller's dependencies
  // (and a reload) start a run, and a run always uses the latest fetcher.
  useEffect(() => {
    let current = true;
    const first = firstRun.current;
    const earlyRun = first !== null && sameKey(first.key, runKey) ? first : null;
    if (earlyRun === null) firstRun.current = null;
    else earlyRun.early.claimed = true;
    if (earlyRun?.shown) return undefined;
    (earlyRun === null ? start(latestFetcher.current) : earlyRun.early.promise).then(
      (data) => {
        if (current) setAnswer({ data, error: undefined, answered: true });
      },
      (rejection: unknown) => {
        if (current) setAnswer((previous) => ({ data: previous.data, error: toIpcError(rejection), answered: true }));
      },
    );
    return () => {
      current = false;
    };
  }, runKey);

  const reload = useCallback(() => setReloads((count) => count + 1), []);
  return {
    data: answer.data,
    error: answer.error,
    loading: !answer.answered && answer.data === undefined,
    reload,
  };
}

/**
 * Shows a query: the skeleton (announced as loading) until the first data, an
 * error state with a retry while there is no data but an error, and the
 * rendered data from then on, also during and after a failed reload.
 */
export function QueryView<T>({
  query,
  skeleton,
  children,
}: {
  query: QueryResult<T>;
  skeleton: ReactNode;
  children: (data: T) => ReactNode;
}) {
  const { t } = useI18n();
  if (query.data !== undefined) return <>{children(query.data)}</>;
  if (query.error !== undefined) {
    return <ErrorState title={t("ui.state.load_error")} message={t(errorKey(query.error.code))} onRetry={query.reload} />;
  }
  return <LoadingRegion>{skeleton}</LoadingRegion>;
}
