import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { deferred, type Deferred } from "../test-support/bridge";
import { click, render } from "../test-support/render";
import { QueryView, useCommandQuery, type QueryResult } from "./query";

afterEach(() => {
  document.body.innerHTML = "";
});

/** A fetcher whose every call waits for the test to settle it. */
function manualFetcher() {
  const runs: { key: string; answer: Deferred<string> }[] = [];
  const fetch = (key: string) => () => {
    const answer = deferred<string>();
    runs.push({ key, answer });
    return answer.promise;
  };
  return { runs, fetch };
}

const settle = (run: { answer: Deferred<string> }, outcome: { ok: string } | { fail: unknown }) =>
  act(async () => {
    if ("ok" in outcome) run.answer.resolve(outcome.ok);
    else run.answer.reject(outcome.fail);
  });

function mountQuery(fetch: (key: string) => () => Promise<string>, key: string) {
  let latest!: QueryResult<string>;
  function Probe({ id }: { id: string }) {
    latest = useCommandQuery(fetch(id), [id]);
    return (
      <QueryView query={latest} skeleton={<span className="skeleton" />}>
        {(data) => <p className="data">{data}</p>}
      </QueryView>
    );
  }
  const view = render(<Probe id={key} />);
  return { ...view, result: () => latest, show: (id: string) => view.rerender(<Probe id={id} />) };
}

describe("useCommandQuery", () => {
  it("drops the answer of a run overtaken by a change of its dependencies", async () => {
    const { runs, fetch } = manualFetcher();
    const view = mountQuery(fetch, "a");
    view.show("b");
    expect(runs.map((run) => run.key)).toEqual(["a", "b"]);

    await settle(runs[1]!, { ok: "answer b" });
    await settle(runs[0]!, { ok: "answer a" });
    expect(view.result().data).toBe("answer b");
    // A late failure of the stale run is dropped as well.
    view.show("c");
    view.show("d");
    await settle(runs[3]!, { ok: "answer d" });
    await settle(runs[2]!, { fail: { code: "offline", retryable: true, issues: [] } });
    expect(view.result()).toMatchObject({ data: "answer d", error: undefined });
  });

  it("drops the answer of a run overtaken by a reload, and the reload uses the latest fetcher", async () => {
    const { runs, fetch } = manualFetcher();
    const view = mountQuery(fetch, "a");
    view.show("b");
    act(() => view.result().reload());
    expect(runs.map((run) => run.key)).toEqual(["a", "b", "b"]);
    await settle(runs[2]!, { ok: "fresh" });
    await settle(runs[1]!, { ok: "stale" });
    expect(view.result().data).toBe("fresh");
  });

  it("keeps the data through a reload and a failed reload, and a success clears the error", async () => {
    const { runs, fetch } = manualFetcher();
    const view = mountQuery(fetch, "a");
    expect(view.result()).toMatchObject({ data: undefined, error: undefined, loading: true });
    expect(view.container.querySelector('[role="status"] .skeleton')).not.toBeNull();

    await settle(runs[0]!, { ok: "first" });
    expect(view.result()).toMatchObject({ data: "first", loading: false });

    act(() => view.result().reload());
    expect(view.result()).toMatchObject({ data: "first", loading: false });
    await settle(runs[1]!, { fail: "shell text" });
    expect(view.result()).toMatchObject({ data: "first", error: { code: "internal" }, loading: false });
    expect(view.container.querySelector(".data")!.textContent).toBe("first");

    act(() => view.result().reload());
    await settle(runs[2]!, { ok: "second" });
    expect(view.result()).toMatchObject({ data: "second", error: undefined });
  });

  it("turns a fetcher that throws into an error instead of breaking the render", async () => {
    const view = mountQuery(() => () => {
      throw new Error("no bridge");
    }, "a");
    await act(async () => {});
    expect(view.result()).toMatchObject({ data: undefined, error: { code: "internal" }, loading: false });
  });
});

describe("QueryView", () => {
  it("shows a failed first load with the error's text and a retry that loads again", async () => {
    const { runs, fetch } = manualFetcher();
    const view = mountQuery(fetch, "a");
    await settle(runs[0]!, { fail: { code: "not_found", retryable: false, issues: [] } });
    const alert = view.container.querySelector('[role="alert"]')!;
    expect(alert.querySelector("h2")!.textContent).toBe("Impossibile caricare i dati");
    expect(alert.querySelector("p")!.textContent).toBe("Elemento non trovato.");
    expect(view.result().loading).toBe(false);

    click(alert.querySelector("button"));
    expect(runs).toHaveLength(2);
    await settle(runs[1]!, { ok: "found" });
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    expect(view.container.querySelector(".data")!.textContent).toBe("found");
  });
});
