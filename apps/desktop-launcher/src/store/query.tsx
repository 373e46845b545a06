import { useCallback, useEffect, useRef, useState, type DependencyList, type ReactNode } from "react";
import { toIpcError } from "../bridge/errors";
import type { IpcError } from "../bridge/records";
import { ErrorState, LoadingRegion } from "../components/states";
import { errorKey } from "../i18n/keys";
import { useI18n } from "../i18n/I18nProvider";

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

/**
 * Runs `fetcher` on mount, on every change of `dependencies` and on `reload`.
 * Only the latest run may apply its answer: one overtaken by a newer run or by
 * the component's removal is dropped when it arrives (the command itself is
 * not cancelled).
 */
export function useCommandQuery<T>(fetcher: () => Promise<T>, dependencies: DependencyList): QueryResult<T> {
  const latestFetcher = useRef(fetcher);
  latestFetcher.current = fetcher;
  const [reloads, setReloads] = useState(0);
  const [answer, setAnswer] = useState<Answer<T>>({ data: undefined, error: undefined, answered: false });

  // The fetcher comes from the ref, so that only the caller's dependencies
  // (and a reload) start a run, and a run always uses the latest fetcher.
  useEffect(() => {
    let current = true;
    start(latestFetcher.current).then(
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
  }, [...dependencies, reloads]);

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
