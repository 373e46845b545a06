import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AnnouncementView, HomeFeed, Session } from "../bridge/records";
import { trackWindowActivity } from "../design/windowActivity";
import { productHref } from "../router/routes";
import { uninstallBridge, type FakeBridge } from "../test-support/bridge";
import { advance, launcherBridge, renderInLauncher } from "../test-support/launcher";
import { announcement, homeFeed, productCard } from "../test-support/records";
import { click, render, testTranslator, type Rendered } from "../test-support/render";
import { AnnouncementCard } from "./announcements";
import { HERO_INTERVAL_MS, HeroCarousel } from "./HeroCarousel";
import { HomeScreen } from "./HomeScreen";

const text = (key: string, params?: Record<string, unknown>) => testTranslator.t(key, params);

let views: Rendered[] = [];

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  for (const view of views) view.unmount();
  views = [];
  uninstallBridge();
  vi.useRealTimers();
  document.documentElement.removeAttribute("data-motion");
  document.documentElement.removeAttribute("data-window");
  document.body.innerHTML = "";
});

const SLIDES = [announcement("a1"), announcement("a2"), announcement("a3")];

function renderHero(slides: readonly AnnouncementView[] = SLIDES) {
  const onOpenLink = vi.fn();
  const view = render(<HeroCarousel slides={slides} productHref={productHref} onOpenLink={onOpenLink} />);
  views.push(view);
  const hero = () => view.container.querySelector<HTMLElement>("section.dnv-hero");
  const shown = () =>
    [...view.container.querySelectorAll<HTMLElement>(".dnv-hero__slide")]
      .filter((slide) => !slide.hidden)
      .map((slide) => slide.querySelector("h2")!.textContent);
  const button = (label: string) => view.container.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`);
  return { ...view, hero, shown, button, onOpenLink };
}

// React derives pointer enter and leave from the pointer crossing into and out of the element.
function pointer(type: "pointerover" | "pointerout", target: Element, related: Element | null) {
  act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, relatedTarget: related })));
}

describe("HeroCarousel", () => {
  it("renders nothing without slides", () => {
    expect(renderHero([]).container.innerHTML).toBe("");
  });

  it("with one slide has no controls, no dots and does not rotate", async () => {
    const { hero, container, shown } = renderHero([announcement("solo")]);
    expect(hero()!.getAttribute("data-rotating")).toBe("false");
    expect(container.querySelectorAll("button")).toHaveLength(0);
    await advance(HERO_INTERVAL_MS * 2);
    expect(shown()).toEqual(["Annuncio solo"]);
  });

  it("advances every 8 seconds, wrapping to the first, and labels itself as a carousel", async () => {
    const { hero, shown, container } = renderHero();
    const section = hero()!;
    expect([section.getAttribute("aria-roledescription"), section.getAttribute("aria-label")]).toEqual([
      text("ui.carousel.roledescription"),
      text("ui.carousel.label"),
    ]);
    expect(section.getAttribute("data-rotating")).toBe("true");
    const slides = container.querySelectorAll(".dnv-hero__slide");
    expect(slides[1]!.getAttribute("aria-label")).toBe("2 di 3");
    expect(container.querySelector("[aria-live]")!.getAttribute("aria-live")).toBe("off");
    await advance(HERO_INTERVAL_MS - 1);
    expect(shown()).toEqual(["Annuncio a1"]);
    await advance(1);
    expect(shown()).toEqual(["Annuncio a2"]);
    await advance(HERO_INTERVAL_MS * 2);
    expect(shown()).toEqual(["Annuncio a1"]);
  });

  it("stops while hovered and starts a full interval again when the pointer leaves", async () => {
    const { hero, shown } = renderHero();
    await advance(5000);
    pointer("pointerover", hero()!, document.body);
    expect(hero()!.getAttribute("data-rotating")).toBe("false");
    await advance(HERO_INTERVAL_MS * 2);
    expect(shown()).toEqual(["Annuncio a1"]);
    pointer("pointerout", hero()!, document.body);
    await advance(HERO_INTERVAL_MS - 1);
    expect(shown()).toEqual(["Annuncio a1"]);
    await advance(1);
    expect(shown()).toEqual(["Annuncio a2"]);
  });

  it("stops while the focus is inside, also when it moves within, and resumes when it leaves", async () => {
    const outside = document.createElement("button");
    document.body.append(outside);
    const { hero, shown, button, container } = renderHero();
    act(() => button(text("ui.carousel.next"))!.focus());
    expect(shown()).toEqual(["Annuncio a1"]);
    act(() => container.querySelector<HTMLButtonElement>(".dnv-hero__dot")!.focus());
    expect(hero()!.getAttribute("data-rotating")).toBe("false");
    expect(container.querySelector("[aria-live]")!.getAttribute("aria-live")).toBe("polite");
    await advance(HERO_INTERVAL_MS * 2);
    expect(shown()).toEqual(["Annuncio a1"]);
    act(() => outside.focus());
    expect(hero()!.getAttribute("data-rotating")).toBe("true");
    await advance(HERO_INTERVAL_MS);
    expect(shown()).toEqual(["Annuncio a2"]);
  });

  it("stops while the window is not focused or hidden, and starts a full interval again when it is back", async () => {
    const untrack = trackWindowActivity(document);
    // The root's attribute is observed, and observers report after the event.
    const windowEvent = (type: string) => act(async () => void window.dispatchEvent(new Event(type)));
    await windowEvent("focus");
    const { hero, shown } = renderHero();
    await advance(5000);
    await windowEvent("blur");
    expect(document.documentElement.getAttribute("data-window")).toBe("inactive");
    expect(hero()!.getAttribute("data-rotating")).toBe("false");
    await advance(HERO_INTERVAL_MS * 2);
    expect(shown()).toEqual(["Annuncio a1"]);
    await windowEvent("focus");
    await advance(HERO_INTERVAL_MS - 1);
    expect(shown()).toEqual(["Annuncio a1"]);
    await advance(1);
    expect(shown()).toEqual(["Annuncio a2"]);

    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    try {
      await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
      expect(hero()!.getAttribute("data-rotating")).toBe("false");
    } finally {
      delete (document as { visibilityState?: string }).visibilityState;
      untrack();
    }
  });

  it("under reduced motion neither rotates nor offers pause, but previous, next and the dots work", async () => {
    document.documentElement.setAttribute("data-motion", "reduced");
    const { hero, shown, button, container } = renderHero();
    expect(hero()!.getAttribute("data-rotating")).toBe("false");
    expect(button(text("ui.carousel.pause"))).toBeNull();
    await advance(HERO_INTERVAL_MS * 2);
    expect(shown()).toEqual(["Annuncio a1"]);
    click(button(text("ui.carousel.previous")));
    expect(shown()).toEqual(["Annuncio a3"]);
    click(button(text("ui.carousel.next")));
    expect(shown()).toEqual(["Annuncio a1"]);
    const dots = [...container.querySelectorAll(".dnv-hero__dot")];
    click(dots[1]!);
    expect(shown()).toEqual(["Annuncio a2"]);
    expect(dots.map((dot) => dot.getAttribute("aria-current"))).toEqual([null, "true", null]);
    expect(dots[0]!.getAttribute("aria-controls")).toBe(container.querySelector("[aria-live]")!.id);
    expect(dots[0]!.getAttribute("aria-label")).toBe(text("ui.carousel.go_to", { index: 1 }));
  });

  it("pauses and plays with its button", async () => {
    const { hero, shown, button } = renderHero();
    click(button(text("ui.carousel.pause")));
    expect(hero()!.getAttribute("data-rotating")).toBe("false");
    expect(button(text("ui.carousel.pause"))).toBeNull();
    await advance(HERO_INTERVAL_MS * 2);
    expect(shown()).toEqual(["Annuncio a1"]);
    // The button keeps the focus, which stops the rotation too; move it away.
    const play = button(text("ui.carousel.play"))!;
    click(play);
    act(() => play.blur());
    await advance(HERO_INTERVAL_MS);
    expect(shown()).toEqual(["Annuncio a2"]);
  });

  it("going to a slide by hand does not restart the interval", async () => {
    const { shown, button } = renderHero();
    await advance(5000);
    click(button(text("ui.carousel.next")));
    expect(shown()).toEqual(["Annuncio a2"]);
    await advance(HERO_INTERVAL_MS - 5000);
    expect(shown()).toEqual(["Annuncio a3"]);
  });

  it("moves with the arrow keys pressed inside", () => {
    const { hero, shown } = renderHero();
    const press = (key: string) => {
      const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      act(() => void hero()!.querySelector(".dnv-hero__content")!.dispatchEvent(event));
      return event.defaultPrevented;
    };
    expect(press("ArrowLeft")).toBe(true);
    expect(shown()).toEqual(["Annuncio a3"]);
    expect(press("ArrowRight")).toBe(true);
    expect(shown()).toEqual(["Annuncio a1"]);
    expect(press("Enter")).toBe(false);
  });

  it("shows the last slide when the slides shrink under the current one", () => {
    const view = renderHero();
    click(view.button(text("ui.carousel.previous")));
    view.rerender(<HeroCarousel slides={SLIDES.slice(0, 2)} productHref={productHref} onOpenLink={vi.fn()} />);
    expect(view.shown()).toEqual(["Annuncio a2"]);
  });
});

describe("AnnouncementCard", () => {
  it.each([
    ["no link", null, null],
    ["a product link", { kind: "product", product_id: "aurora eq" }, "a"],
    ["an external link", { kind: "external", url: "https://www.dunverra.com/news" }, "button"],
  ] as const)("with %s", (_, link, element) => {
    const onOpenLink = vi.fn();
    const item = announcement("n1", { kind: "maintenance", link });
    const { container } = render(<AnnouncementCard announcement={item} productHref={productHref} onOpenLink={onOpenLink} />);
    const meta = container.querySelector(".dnv-announcement__meta")!;
    expect(meta.querySelector(".dnv-badge--warning")!.textContent).toBe("Manutenzione");
    expect(meta.querySelector(".dnv-muted")!.textContent).toBe(
      text("announcement.published", { date: testTranslator.date(item.starts_at) }),
    );
    const action = container.querySelector("a, button");
    expect(action?.tagName.toLowerCase() ?? null).toBe(element);
    if (element === "a") {
      expect([action!.getAttribute("href"), action!.className, action!.textContent]).toEqual([
        "#/product/aurora%20eq",
        "dnv-button dnv-button--secondary dnv-button--sm",
        "Vai al prodotto",
      ]);
    }
    if (element === "button") {
      click(action);
      expect(onOpenLink).toHaveBeenCalledWith("https://www.dunverra.com/news");
    }
  });
});

describe("HomeScreen", () => {
  let bridge: FakeBridge;

  async function renderHome(feed: HomeFeed, session: Session = { state: "signed_out", simulated: true }) {
    bridge = launcherBridge(session).answer("get_home", feed);
    const view = await renderInLauncher(<HomeScreen />);
    views.push(view);
    return view.container;
  }

  const section = (container: Element, title: string) =>
    [...container.querySelectorAll("section.dnv-section")].find(
      (candidate) => candidate.querySelector(".dnv-section__title")!.textContent === title,
    )!;

  it("lays out the feed: no hero when empty, the empty texts of the grids, sections in order", async () => {
    const container = await renderHome(homeFeed());
    expect(container.querySelector("h1")!.textContent).toBe("Home");
    expect(container.querySelector(".dnv-hero")).toBeNull();
    expect([...container.querySelectorAll(".dnv-section__title")].map((title) => title.textContent)).toEqual([
      "I tuoi prodotti",
      "Aggiornamenti disponibili",
      "Novità",
      "Nuovi plugin",
      "Annunci",
    ]);
    expect(section(container, "Novità").querySelector("a")!.getAttribute("href")).toBe("#/catalog");
    expect(section(container, "Aggiornamenti disponibili").querySelector(".dnv-muted")!.textContent).toBe(
      text("launcher.home.updates_empty"),
    );
    expect(section(container, "Annunci").querySelector(".dnv-muted")!.textContent).toBe(
      text("launcher.home.announcements_empty"),
    );
  });

  it("makes the first news card wide and no other grid's", async () => {
    const cards = [productCard({ product_id: "a", title: "A" }), productCard({ product_id: "b", title: "B" })];
    const container = await renderHome(homeFeed({ news: cards, updates: cards, hero: SLIDES }));
    expect(container.querySelector(".dnv-hero")).not.toBeNull();
    const news = section(container, "Novità");
    expect(news.querySelector(".dnv-grid")!.className).toContain("dnv-grid--feature");
    expect([...news.querySelectorAll("article")].map((card) => card.classList.contains("dnv-product-card--wide"))).toEqual([
      true,
      false,
    ]);
    const updates = section(container, "Aggiornamenti disponibili");
    expect(updates.querySelector(".dnv-product-card--wide")).toBeNull();
    expect(updates.querySelector(".dnv-grid")!.className).not.toContain("dnv-grid--feature");
  });

  it.each<[string, Session | null, string, string | null]>([
    ["not loaded yet", null, "launcher.home.your_products_signed_out", "Accedi"],
    ["signed out", { state: "signed_out", simulated: true }, "launcher.home.your_products_signed_out", "Accedi"],
    ["expired", { state: "expired", display_name: "Giulia" }, "launcher.home.your_products_expired", "Accedi di nuovo"],
    ["unavailable", { state: "unavailable" }, "launcher.home.your_products_unavailable", null],
  ])("a session %s gives its own empty state in the customer's products", async (_, session, message, button) => {
    bridge = launcherBridge().answer("get_home", homeFeed({ your_products: [productCard()] }));
    if (session === null) bridge.on("get_session", () => new Promise(() => {}));
    else bridge.answer("get_session", session);
    const view = await renderInLauncher(<HomeScreen />);
    views.push(view);
    const mine = section(view.container, "I tuoi prodotti");
    expect(mine.querySelector(".dnv-section__actions")).toBeNull();
    expect(mine.querySelector(".dnv-empty__title")!.textContent).toBe(text(message));
    expect(mine.querySelector(".dnv-tiles")).toBeNull();
    const action = mine.querySelector("button");
    expect(action?.textContent ?? null).toBe(button);
    if (action !== null) {
      click(action);
      expect(window.location.hash).toBe("#/account");
    }
  });

  it("shows a signed-in customer's products as tiles, or the empty text, with the link to the library", async () => {
    const signedIn: Session = { state: "signed_in", display_name: "Giulia", simulated: true };
    const empty = section(await renderHome(homeFeed(), signedIn), "I tuoi prodotti");
    expect(empty.querySelector(".dnv-section__actions a")!.getAttribute("href")).toBe("#/library");
    expect(empty.querySelector("p.dnv-muted")!.textContent).toBe(text("launcher.home.your_products_empty"));
    for (const view of views) view.unmount();
    views = [];

    const mine = section(await renderHome(homeFeed({ your_products: [productCard()] }), signedIn), "I tuoi prodotti");
    expect([...mine.querySelectorAll(".dnv-tiles a.dnv-tile")].map((tile) => tile.getAttribute("href"))).toEqual([
      "#/product/aurora-eq",
    ]);
  });

  it("hands a card's action to the store", async () => {
    const container = await renderHome(homeFeed({ updates: [productCard()] }));
    bridge.answer("start_download", { task_id: "t1", simulated: true });
    click(section(container, "Aggiornamenti disponibili").querySelector(".dnv-cta button"));
    await advance(0);
    expect(bridge.count("start_download")).toBe(1);
  });
});
