import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { click, render, testTranslator } from "../test-support/render";
import { I18nProvider, useI18n } from "../i18n";
import { AppShell, NavList } from "./AppShell";
import { Button } from "./Button";
import { ErrorBoundary } from "./ErrorBoundary";
import { ICONS } from "./icons";
import { Notice, Skeleton } from "./states";
import { TOAST_DURATION_MS, ToastProvider, useToast, type ToastApi } from "./toast";
import { createRoot } from "react-dom/client";

afterEach(() => {
  document.body.innerHTML = "";
  vi.useRealTimers();
});

describe("icons", () => {
  it("has the 36 icons, each drawn with at least one shape", () => {
    expect(Object.keys(ICONS)).toHaveLength(36);
    for (const shapes of Object.values(ICONS)) expect(shapes.length).toBeGreaterThan(0);
  });
});

describe("Button", () => {
  it("while busy is disabled, shows the spinner in place of its icon and keeps its label", () => {
    const { container } = render(
      <Button busy icon="download">
        Installa
      </Button>,
    );
    const button = container.querySelector("button")!;
    expect(button.disabled).toBe(true);
    expect(button.getAttribute("aria-busy")).toBe("true");
    expect(button.querySelector(".dnv-spinner")).not.toBeNull();
    expect(button.querySelector("svg")).toBeNull();
    expect(button.querySelector(".dnv-button__label")!.textContent).toBe("Installa");
    expect(button.className).toBe("dnv-button dnv-button--secondary dnv-button--md");
  });
});

describe("Notice", () => {
  it.each([
    ["danger", "alert"],
    ["warning", "status"],
    ["info", "status"],
    ["neutral", "status"],
    ["success", "status"],
    ["accent", "status"],
  ] as const)("tone %s is announced as %s", (tone, role) => {
    const { container } = render(<Notice tone={tone}>Testo</Notice>);
    expect(container.querySelector(".dnv-notice")!.getAttribute("role")).toBe(role);
  });
});

describe("Skeleton", () => {
  it("draws text lines with a short last line, and one full bar for a single line", () => {
    const three = render(<Skeleton variant="text" lines={3} />).container;
    const bars = [...three.querySelectorAll(".dnv-skeleton")].map((bar) => bar.className);
    expect(bars).toEqual([
      "dnv-skeleton dnv-skeleton--text",
      "dnv-skeleton dnv-skeleton--text",
      "dnv-skeleton dnv-skeleton--text dnv-skeleton--short",
    ]);
    const one = render(<Skeleton />).container;
    expect(one.innerHTML).toBe('<span class="dnv-skeleton dnv-skeleton--text" aria-hidden="true"></span>');
    expect(render(<Skeleton variant="card" />).container.querySelectorAll(".dnv-skeleton")).toHaveLength(4);
  });
});

describe("navigation", () => {
  const items = [
    { id: "home", label: "Home", href: "#/" },
    { id: "catalog", label: "Catalogo", href: "#/catalog", badge: "3" },
  ];

  it("marks only the active item as the current page", () => {
    const { container } = render(<NavList items={items} activeId="catalog" />);
    const current = [...container.querySelectorAll(".dnv-nav__item")].map((a) => a.getAttribute("aria-current"));
    expect(current).toEqual([null, "page"]);
    expect(container.querySelector(".dnv-nav__badge")!.textContent).toBe("3");
  });

  it("omits the bottom list without bottom items and the banner without synthetic data", () => {
    const { container } = render(<AppShell productName="DUNVERRA DESKTOP" theme="launcher" navItems={items} />);
    expect(container.querySelectorAll(".dnv-nav__list")).toHaveLength(1);
    expect(container.querySelector(".dnv-synthetic-banner")).toBeNull();
    expect(container.querySelector(".dnv-shell")!.hasAttribute("data-placeholders")).toBe(false);
    expect(container.querySelector(".dnv-nav__pill")!.getAttribute("aria-hidden")).toBe("true");
    const main = container.querySelector("main")!;
    expect([main.id, main.tabIndex, main.hasAttribute("data-scroll-root")]).toEqual(["dnv-main", -1, true]);
  });

  it("moves the focus to the main area from the skip link, leaving the hash to the router", () => {
    location.hash = "#/catalog";
    const { container } = render(
      <AppShell productName="DUNVERRA DESKTOP" theme="launcher" navItems={items} syntheticData />,
    );
    expect(container.querySelector(".dnv-synthetic-banner")!.textContent).toContain("DATI SINTETICI");
    click(container.querySelector(".dnv-skip-link"));
    expect(document.activeElement?.id).toBe("dnv-main");
    expect(location.hash).toBe("#/catalog");
  });
});

describe("ErrorBoundary", () => {
  it("shows the failure state and renders the children again on retry", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let fail = true;
    function Screen() {
      if (fail) throw new Error("broken screen");
      return <p>ok</p>;
    }
    const { container } = render(
      <ErrorBoundary>
        <Screen />
      </ErrorBoundary>,
    );
    expect(container.querySelector('[role="alert"]')!.textContent).toContain(testTranslator.t("ui.state.unexpected"));
    expect(console.error).toHaveBeenCalledWith(expect.stringContaining("failed to render"), expect.any(Error), expect.any(String));
    fail = false;
    click(container.querySelector(".dnv-empty__action button"));
    expect(container.textContent).toBe("ok");
  });
});

describe("hooks outside their providers", () => {
  it.each([
    [() => useI18n(), "useI18n() needs an <I18nProvider> above it"],
    [() => useToast(), "useToast() needs a <ToastProvider> above it"],
  ])("fail with their message", (hook, message) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Probe() {
      hook();
      return null;
    }
    const root = createRoot(document.createElement("div"));
    expect(() => act(() => root.render(<Probe />))).toThrow(message);
  });
});

describe("toasts", () => {
  let api: ToastApi;
  function Capture() {
    api = useToast();
    return null;
  }
  const messages = () => [...document.querySelectorAll(".dnv-toast__message")].map((p) => p.textContent);
  const toastElement = (message: string) =>
    [...document.querySelectorAll<HTMLElement>(".dnv-toast")].find((toast) => toast.textContent?.includes(message))!;
  const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
  const fire = (element: Element, type: string, init: FocusEventInit = {}) =>
    act(() => {
      element.dispatchEvent(
        type.startsWith("focus") ? new FocusEvent(type, { bubbles: true, ...init }) : new MouseEvent(type, { bubbles: true }),
      );
    });

  beforeEach(() => {
    vi.useFakeTimers();
    render(
      <I18nProvider translator={testTranslator}>
        <ToastProvider>
          <Capture />
        </ToastProvider>
      </I18nProvider>,
    );
  });

  it("keeps the four newest, with ids counting up", () => {
    const ids = ["uno", "due", "tre", "quattro", "cinque"].map((message) => {
      let id = 0;
      act(() => void (id = api.show({ message })));
      return id;
    });
    expect(ids.slice(1).map((id, i) => id - ids[i]!)).toEqual([1, 1, 1, 1]);
    expect(messages()).toEqual(["due", "tre", "quattro", "cinque"]);
    act(() => api.dismiss(12345));
    expect(messages()).toHaveLength(4);
    act(() => api.dismiss(ids[2]!));
    expect(messages()).toEqual(["due", "quattro", "cinque"]);
  });

  it("disappears after six seconds, and hovering pauses the time left", () => {
    act(() => void api.show({ message: "a" }));
    act(() => void api.show({ message: "b" }));
    advance(4000);
    // React's pointerenter/pointerleave come from pointerover/pointerout.
    fire(toastElement("b"), "pointerover");
    advance(TOAST_DURATION_MS - 4000);
    expect(messages()).toEqual(["b"]);
    advance(10_000);
    expect(messages()).toEqual(["b"]);
    fire(toastElement("b"), "pointerout");
    advance(1999);
    expect(messages()).toEqual(["b"]);
    advance(1);
    expect(messages()).toEqual([]);
  });

  it("stays paused while either the pointer or the focus holds it", () => {
    act(() => void api.show({ tone: "danger", message: "c" }));
    const toast = toastElement("c");
    expect(toast.getAttribute("role")).toBe("alert");
    fire(toast, "pointerover");
    fire(toast.querySelector("button")!, "focusin");
    fire(toast, "pointerout");
    advance(TOAST_DURATION_MS * 2);
    expect(messages()).toEqual(["c"]);
    fire(toast.querySelector("button")!, "focusout", { relatedTarget: document.body });
    advance(TOAST_DURATION_MS - 1);
    expect(messages()).toEqual(["c"]);
    advance(1);
    expect(messages()).toEqual([]);
  });

  it("closes from its close button", () => {
    act(() => void api.show({ message: "d" }));
    click(toastElement("d").querySelector("button"));
    expect(messages()).toEqual([]);
  });
});
