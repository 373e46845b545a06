import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PrimaryAction, ProductActions, Reason, ReasonCode } from "../bridge/records";
import { productHref } from "../router/routes";
import { click, render, testTranslator } from "../test-support/render";
import { productActions, productCard, productDetail, richText } from "../test-support/records";
import { BADGE_LOOKS, PRIMARY_LOOKS, reasonText, SECONDARY_ICONS, STATE_LOOKS } from "./looks";
import { ProductCardView, ProductTile } from "./ProductCardView";
import { ProductCta } from "./ProductCta";
import { PRODUCT_TABS, ProductDetailView } from "./ProductDetailView";
import { ProductGallery } from "./ProductGallery";

const text = (key: string, params?: Record<string, unknown>) => testTranslator.t(key, params);

afterEach(() => {
  document.body.innerHTML = "";
});

const REASON_CODES: ReasonCode[] = [
  "signed_out", "account_unavailable", "not_owned", "not_claimed", "no_site_page", "not_listed", "archived",
  "revoked", "pending_verification", "offline", "no_releases", "beta_only", "no_build_for_os",
  "architecture_not_supported", "os_too_old", "ambiguous_artifacts", "ready_to_install", "update_available",
  "up_to_date", "installed_is_newer", "bundle_includes_products", "queued", "download_in_progress",
  "download_paused", "download_failed", "verifying", "installing",
];

describe("the catalogue has a text for every value a product can show", () => {
  it.each([
    ["product.action.", Object.keys(PRIMARY_LOOKS)],
    ["product.secondary.", Object.keys(SECONDARY_ICONS)],
    ["product.state.", Object.keys(STATE_LOOKS)],
    ["product.badge.", Object.keys(BADGE_LOOKS)],
    ["product.reason.", REASON_CODES],
  ])("%s", (prefix, values) => {
    expect(values.filter((value) => !testTranslator.has(prefix + value))).toEqual([]);
  });

  it("draws the ten actions that can be pressed as buttons and the nine others as a status", () => {
    const buttons = Object.entries(PRIMARY_LOOKS).filter(([, look]) => look.button).map(([action]) => action);
    expect(buttons).toEqual([
      "buy_on_site", "sign_in", "claim_free", "install", "update", "open", "view_included", "pause", "resume", "retry",
    ]);
    expect(Object.keys(PRIMARY_LOOKS)).toHaveLength(19);
  });
});

describe("reason texts", () => {
  it.each<[Reason, string]>([
    [{ code: "os_too_old", required: "12.0.1" }, "Richiede la versione 12.0.1 o successiva del sistema operativo."],
    [{ code: "no_build_for_os", os: "windows" }, "Non esiste una versione per Windows."],
    [{ code: "architecture_not_supported", arch: "arm64" }, "Non esiste una versione per processori Arm64."],
    [{ code: "up_to_date" }, "Hai già l'ultima versione."],
  ])("%j", (reason, expected) => {
    expect(reasonText(testTranslator, reason)).toBe(expected);
  });
});

function renderCta(actions: ProductActions, props: { detailed?: boolean; busy?: boolean; size?: "sm" | "md" } = {}) {
  const onCommand = vi.fn();
  const { container } = render(<ProductCta actions={actions} title="Aurora EQ" onCommand={onCommand} {...props} />);
  return { container, onCommand, buttons: [...container.querySelectorAll("button")] };
}

describe("ProductCta", () => {
  it("is a group named after the product and hands the pressed action to onCommand", () => {
    const { container, onCommand, buttons } = renderCta(productActions());
    const group = container.querySelector(".dnv-cta")!;
    expect(group.getAttribute("role")).toBe("group");
    expect(group.getAttribute("aria-label")).toBe("Azioni per Aurora EQ");
    expect(buttons.map((button) => button.textContent)).toEqual(["Installa"]);
    expect(buttons[0]!.className).toContain("dnv-button--primary");
    click(buttons[0]!);
    expect(onCommand).toHaveBeenCalledWith("install");
  });

  it.each<[PrimaryAction, boolean]>([
    ["installed", true],
    ["queued", true],
    ["not_compatible", false],
    ["account_unavailable", false],
  ])("shows the status action %s (enabled %s) as text, never as a button", (action, enabled) => {
    const { container, buttons } = renderCta(productActions({ primary: { action, enabled } }), { size: "sm" });
    expect(buttons).toHaveLength(0);
    const status = container.querySelector(".dnv-cta__status")!;
    expect(status.className).toBe("dnv-cta__status dnv-cta__status--sm");
    expect(status.textContent).toBe(text(`product.action.${action}`));
  });

  it.each([
    ["an enabled action on a card", true, false, false],
    ["a disabled action on a card", false, false, true],
    ["an enabled action in the detail view", true, true, true],
  ])("%s: reason shown %s", (_, enabled, detailed, shown) => {
    const actions = productActions({ primary: { action: "install", enabled }, reason: { code: "offline" } });
    const { container, buttons } = renderCta(actions, { detailed });
    expect(buttons[0]!.disabled).toBe(!enabled);
    const reason = container.querySelector(".dnv-cta__reason");
    expect(reason?.textContent ?? null).toBe(shown ? "Serve una connessione a Internet." : null);
  });

  it("while busy shows the spinner on the primary button and keeps the secondary buttons usable", () => {
    const actions = productActions({ state: "installed", primary: { action: "open", enabled: true }, secondary: ["uninstall", "view_on_site"] });
    const { container, onCommand, buttons } = renderCta(actions, { detailed: true, busy: true });
    expect(buttons.map((button) => button.textContent)).toEqual(["Apri", "Disinstalla", "Vedi sul sito"]);
    expect(buttons[0]!.disabled).toBe(true);
    expect(buttons[0]!.querySelector(".dnv-spinner")).not.toBeNull();
    expect(buttons.slice(1).map((button) => [button.disabled, button.className])).toEqual([
      [false, "dnv-button dnv-button--ghost dnv-button--md"],
      [false, "dnv-button dnv-button--ghost dnv-button--md"],
    ]);
    click(buttons[1]!);
    click(buttons[0]!);
    expect(onCommand.mock.calls).toEqual([["uninstall"]]);
    expect(container.querySelector(".dnv-cta__reason")!.textContent).toBe(text("product.reason.ready_to_install"));
  });

  it("shows no secondary action on a card", () => {
    const { buttons } = renderCta(productActions({ secondary: ["uninstall"] }));
    expect(buttons).toHaveLength(1);
  });
});

describe("ProductCardView", () => {
  it("links to the product, shows state, badges and a small call to action, and passes actions on", () => {
    const onCommand = vi.fn();
    const card = productCard({
      badges: ["new", "free"],
      actions: productActions({ state: "updatable", primary: { action: "update", enabled: true } }),
    });
    const { container } = render(
      <ProductCardView card={card} href={productHref(card.product_id)} onCommand={onCommand} wide extra="2.0.0 → 2.1.0" />,
    );
    const article = container.querySelector("article")!;
    expect(article.className).toBe("dnv-product-card dnv-product-card--wide");
    expect(article.getAttribute("data-state")).toBe("updatable");
    expect(article.getAttribute("data-tilt")).toBe("");
    expect(article.querySelector("[data-tilt-light]")).not.toBeNull();
    const link = container.querySelector<HTMLAnchorElement>("h3 a.dnv-product-card__link")!;
    expect(link.getAttribute("href")).toBe("#/product/aurora-eq");
    expect(link.getAttribute("aria-label")).toBe("Apri la scheda di Aurora EQ");
    expect(container.querySelector(".dnv-product-card__meta")!.textContent).toBe("Plugin · Equalizzatori");
    expect(container.querySelector(".dnv-product-card__extra")!.textContent).toBe("2.0.0 → 2.1.0");
    const badges = container.querySelector(".dnv-product-card__badges")!;
    expect(badges.querySelector(".dnv-status--accent")!.textContent).toBe("Aggiornamento disponibile");
    expect([...badges.querySelectorAll(".dnv-badge")].map((badge) => [badge.className, badge.textContent])).toEqual([
      ["dnv-badge dnv-badge--accent", "Nuovo"],
      ["dnv-badge dnv-badge--success", "Gratuito"],
    ]);
    click(container.querySelector(".dnv-product-card__cta button.dnv-button--sm"));
    expect(onCommand).toHaveBeenCalledWith("update");
  });

  it("a tile without an icon image shows the tinted monogram and the state in its tone", () => {
    const card = productCard({ actions: productActions({ state: "installed" }) });
    const { container } = render(<ProductTile card={card} href="#/product/aurora-eq" />);
    const tile = container.querySelector("a.dnv-tile")!;
    expect(tile.querySelector("img")).toBeNull();
    expect(tile.querySelector(".dnv-tile__thumb")!.textContent).toBe("AE");
    expect(tile.querySelector(".dnv-tile__thumb")!.className).toMatch(/^dnv-tile__thumb dnv-art--tint-[1-6]$/);
    expect(tile.querySelector(".dnv-tile__state--success")!.textContent).toBe("Installato");
    const withImage = render(<ProductTile card={productCard({ icon: { reference: "r", alt: "x", url: "dnvmedia://localhost/a.png" } })} href="#/" />);
    const image = withImage.container.querySelector("img.dnv-tile__thumb")!;
    expect([image.getAttribute("alt"), image.getAttribute("loading")]).toEqual(["", "lazy"]);
  });
});

function renderDetail(detail = productDetail(), busy = false) {
  const onCommand = vi.fn();
  const onOpenLink = vi.fn();
  const view = render(
    <ProductDetailView detail={detail} onCommand={onCommand} onOpenLink={onOpenLink} productHref={productHref} busy={busy} />,
  );
  const selectTab = (label: string) =>
    click([...view.container.querySelectorAll('[role="tab"]')].find((tab) => tab.textContent === label) ?? null);
  const panel = () => view.container.querySelector('[role="tabpanel"]:not([hidden])')!;
  return { ...view, onCommand, onOpenLink, selectTab, panel };
}

describe("ProductDetailView", () => {
  const SITE = "https://www.dunverra.com/aurora-eq";

  it.each<[string, Partial<ProductActions>, string | null, boolean]>([
    ["a site address and no site action", {}, SITE, true],
    ["no site address", {}, null, false],
    ["buy on site as the primary action", { primary: { action: "buy_on_site", enabled: true } }, SITE, false],
    ["view on site among the secondary actions", { secondary: ["view_on_site"] }, SITE, false],
  ])("official page button with %s: %s", (_, actions, siteUrl, shown) => {
    const detail = productDetail({ card: productCard({ site_url: siteUrl, actions: productActions(actions) }) });
    const { container, onOpenLink } = renderDetail(detail);
    const button = [...container.querySelectorAll("button")].find((b) => b.textContent === "Pagina ufficiale");
    expect(button !== undefined).toBe(shown);
    if (button !== undefined) {
      click(button);
      expect(onOpenLink).toHaveBeenCalledWith(SITE);
    }
  });

  it("shows the hero with the detailed call to action and both versions even when equal", () => {
    const detail = productDetail({
      card: productCard({
        actions: productActions({
          state: "installed",
          primary: { action: "installed", enabled: false },
          secondary: ["uninstall"],
          reason: { code: "up_to_date" },
          installed_version: "2.1.0",
          available_version: "2.1.0",
        }),
      }),
    });
    const { container, onCommand } = renderDetail(detail);
    expect(container.querySelector("h1.dnv-product__title")!.textContent).toBe("Aurora EQ");
    expect(container.querySelector(".dnv-product__hero")!.getAttribute("data-tilt")).toBe("stage");
    expect(container.querySelector(".dnv-product__glow")!.getAttribute("data-tilt-depth")).toBe("-28");
    const versions = [...container.querySelectorAll(".dnv-product__versions li")].map((item) => item.textContent);
    expect(versions).toEqual(["Installata: 2.1.0", "Disponibile: 2.1.0"]);
    const actions = container.querySelector(".dnv-product__actions")!;
    expect(actions.querySelector(".dnv-cta__status")!.textContent).toBe("Installato");
    expect(actions.querySelector(".dnv-cta__reason")!.textContent).toBe("Hai già l'ultima versione.");
    click(actions.querySelector("button"));
    expect(onCommand).toHaveBeenCalledWith("uninstall");
  });

  it("has the four tabs in order, the description first", () => {
    const { container, panel } = renderDetail(productDetail({ description: richText("Suono caldo.") }));
    expect([...container.querySelectorAll('[role="tab"]')].map((tab) => tab.textContent)).toEqual(
      PRODUCT_TABS.map((id) => text(`product.details.${id}`)),
    );
    expect(panel().textContent).toBe("Suono caldo.");
  });

  it("requirements: the list or its empty text, formats, platforms or a dash, and tags only when there are some", () => {
    const bare = renderDetail(productDetail({ card: productCard({ platforms: [], formats: ["vst3", "clap"] }) }));
    bare.selectTab("Requisiti");
    expect(bare.panel().querySelector("p.dnv-muted")!.textContent).toBe("Nessun requisito particolare.");
    const rows = (container: Element) =>
      [...container.querySelectorAll("dt")].map((term) => [term.textContent, term.nextElementSibling!.textContent]);
    expect(rows(bare.panel())).toEqual([
      ["Formati", "VST3 · CLAP"],
      ["Sistemi", "—"],
    ]);
    bare.unmount();

    const full = renderDetail(
      productDetail({
        requirements: ["macOS 12 o successivo", "4 GB di RAM"],
        tags: ["eq", "mix"],
        card: productCard({ platforms: ["windows", "macos"] }),
      }),
    );
    full.selectTab("Requisiti");
    expect([...full.panel().querySelectorAll("li")].map((item) => item.textContent)).toEqual([
      "macOS 12 o successivo",
      "4 GB di RAM",
    ]);
    expect(rows(full.panel())).toEqual([
      ["Formati", "VST3 · Audio Unit"],
      ["Sistemi", "Windows · macOS"],
      ["Tag", "eq · mix"],
    ]);
  });

  it("compatibility: one row per build with its OS, processor, minimum, version and this machine", () => {
    const empty = renderDetail();
    empty.selectTab("Compatibilità");
    expect(empty.panel().textContent).toBe("Non ci sono ancora versioni scaricabili.");
    empty.unmount();

    const { selectTab, panel } = renderDetail(
      productDetail({
        compatibility: [
          { os: "macos", arch: "universal", min_os: "12.0", version: "2.1.0", channel: "stable", this_machine: true },
          { os: "windows", arch: "x64", min_os: null, version: "2.2.0-beta.1", channel: "beta", this_machine: false },
        ],
      }),
    );
    selectTab("Compatibilità");
    expect([...panel().querySelectorAll("th")].map((cell) => cell.textContent)).toEqual([
      "Sistema", "Processore", "Sistema minimo", "Versione", "Questo computer",
    ]);
    const cells = [...panel().querySelectorAll("tbody tr")].map((row) =>
      [...row.querySelectorAll("td")].map((cell) => cell.querySelector("[role=img]")?.getAttribute("aria-label") ?? cell.textContent),
    );
    expect(cells).toEqual([
      ["macOS", "Universale", "12.0", "2.1.0 (Stable)", "Questo computer"],
      ["Windows", "x64", "Qualsiasi versione", "2.2.0-beta.1 (Beta)", ""],
    ]);
  });

  it("changelog: the releases in the answer's order, with channel, date and notes", () => {
    const { selectTab, panel } = renderDetail(
      productDetail({
        changelog: [
          { version: "2.1.0", channel: "stable", published_at: "2026-10-01T10:00:00Z", notes: richText("Più veloce.") },
          { version: "2.0.0", channel: "beta", published_at: "2026-09-01T10:00:00Z", notes: null },
        ],
      }),
    );
    selectTab("Novità della versione");
    const entries = [...panel().querySelectorAll("ol.dnv-product__changelog > li")];
    expect(entries.map((entry) => entry.querySelector("h3")!.textContent)).toEqual([
      `Versione 2.1.0 · Stable · Pubblicata il ${testTranslator.date("2026-10-01T10:00:00Z")}`,
      `Versione 2.0.0 · Beta · Pubblicata il ${testTranslator.date("2026-09-01T10:00:00Z")}`,
    ]);
    expect(entries.map((entry) => entry.querySelector(".dnv-rich-text")?.textContent ?? null)).toEqual(["Più veloce.", null]);
  });

  it("keeps the chosen tab when the product is read again", () => {
    const view = renderDetail();
    view.selectTab("Requisiti");
    const detail = productDetail({ requirements: ["Nuovo requisito"] });
    view.rerender(<ProductDetailView detail={detail} onCommand={vi.fn()} onOpenLink={vi.fn()} productHref={productHref} />);
    expect(view.panel().querySelector("li")!.textContent).toBe("Nuovo requisito");
  });

  it("lists included products and including bundles as links, and has no related block without them", () => {
    const none = renderDetail();
    expect(none.container.querySelector(".dnv-product__related")).toBeNull();
    none.unmount();
    const { container } = renderDetail(
      productDetail({ included_in: [{ product_id: "suite/all", title: "Suite Completa" }] }),
    );
    const related = container.querySelector(".dnv-product__related")!;
    expect([...related.querySelectorAll("h2")].map((heading) => heading.textContent)).toEqual(["Incluso nei bundle"]);
    const link = related.querySelector("a.dnv-link")!;
    expect([link.getAttribute("href"), link.textContent]).toEqual(["#/product/suite%2Fall", "Suite Completa"]);
  });
});

describe("ProductGallery", () => {
  const images = (count: number) =>
    Array.from({ length: count }, (_, index) => ({ reference: `media/shot-${index}.png`, alt: `Schermata ${index + 1}`, url: null }));
  const shownAlt = (container: Element) => container.querySelector(".dnv-gallery__frame [role=img]")!.getAttribute("aria-label");
  const press = (element: Element, key: string) => {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    act(() => void element.dispatchEvent(event));
    return event.defaultPrevented;
  };

  it("renders nothing without images", () => {
    expect(render(<ProductGallery images={[]} seed="p" title="Aurora EQ" />).container.innerHTML).toBe("");
  });

  it("with one image has no thumbnails, no position and ignores the arrow keys", () => {
    const { container } = render(<ProductGallery images={images(1)} seed="p" title="Aurora EQ" />);
    const gallery = container.querySelector("section.dnv-gallery")!;
    expect(gallery.getAttribute("aria-label")).toBe("Galleria");
    expect(gallery.querySelector(".dnv-gallery__bar")).toBeNull();
    expect(press(gallery, "ArrowRight")).toBe(false);
    expect(shownAlt(container)).toBe(text("ui.image.placeholder_alt", { alt: "Schermata 1" }));
  });

  it("with three images wraps around with the buttons and the arrow keys", () => {
    const { container } = render(<ProductGallery images={images(3)} seed="p" title="Aurora EQ" />);
    const gallery = container.querySelector("section.dnv-gallery")!;
    const position = () => container.querySelector(".dnv-gallery__position")!.textContent;
    const current = () =>
      [...container.querySelectorAll(".dnv-gallery__thumb")].map((thumb) => thumb.getAttribute("aria-current"));
    expect(position()).toBe("Immagine 1 di 3");
    click(container.querySelector('[aria-label="Immagine precedente"]'));
    expect(position()).toBe("Immagine 3 di 3");
    expect(current()).toEqual([null, null, "true"]);
    expect(shownAlt(container)).toBe(text("ui.image.placeholder_alt", { alt: "Schermata 3" }));
    expect(press(gallery, "ArrowRight")).toBe(true);
    expect(position()).toBe("Immagine 1 di 3");
    expect(press(gallery, "ArrowLeft")).toBe(true);
    expect(position()).toBe("Immagine 3 di 3");
    click(container.querySelectorAll(".dnv-gallery__thumb")[1]!);
    expect(position()).toBe("Immagine 2 di 3");
    expect(container.querySelectorAll(".dnv-gallery__thumb")[0]!.getAttribute("aria-label")).toBe("Mostra l'immagine 1 di 3");
  });

  it("shows the last image when the list shrinks under the chosen one", () => {
    const view = render(<ProductGallery images={images(3)} seed="p" title="Aurora EQ" />);
    click(view.container.querySelector('[aria-label="Immagine precedente"]'));
    view.rerender(<ProductGallery images={images(2)} seed="p" title="Aurora EQ" />);
    expect(view.container.querySelector(".dnv-gallery__position")!.textContent).toBe("Immagine 2 di 2");
  });
});
