// Small builders of the records the native side sends, for the screens' tests.
import type {
  AnnouncementView,
  CatalogPage,
  DataSource,
  HomeFeed,
  ProductActions,
  ProductCard,
  ProductDetail,
  RichTextDoc,
} from "../bridge/records";

export const SOURCE: DataSource = {
  synthetic: true,
  offline: false,
  fetched_at: "2026-10-23T12:00:00Z",
  origin: "embedded",
};

export function richText(text: string): RichTextDoc {
  return { blocks: [{ type: "paragraph", content: [{ type: "text", text }] }] };
}

export function productActions(changes: Partial<ProductActions> = {}): ProductActions {
  return {
    state: "owned",
    primary: { action: "install", enabled: true },
    secondary: [],
    reason: { code: "ready_to_install" },
    installed_version: null,
    available_version: "2.1.0",
    ...changes,
  };
}

export function productCard(changes: Partial<ProductCard> = {}): ProductCard {
  return {
    product_id: "aurora-eq",
    title: "Aurora EQ",
    kind: "plugin",
    category: "eq",
    summary: "Un equalizzatore.",
    formats: ["vst3", "au"],
    platforms: ["macos"],
    icon: { reference: "media/aurora.png", alt: "Icona di Aurora EQ", url: null },
    badges: [],
    actions: productActions(),
    listed_at: "2026-10-01T00:00:00Z",
    site_url: null,
    ...changes,
  };
}

export function productDetail(changes: Partial<ProductDetail> = {}): ProductDetail {
  return {
    card: productCard(),
    description: richText("Un equalizzatore dinamico."),
    gallery: [],
    requirements: [],
    tags: [],
    compatibility: [],
    changelog: [],
    bundle_items: [],
    included_in: [],
    source: SOURCE,
    ...changes,
  };
}

export function announcement(id: string, changes: Partial<AnnouncementView> = {}): AnnouncementView {
  return {
    announcement_id: id,
    kind: "news",
    title: `Annuncio ${id}`,
    body: richText(`Il testo di ${id}.`),
    product_id: null,
    link: null,
    image: null,
    featured: true,
    starts_at: "2026-10-20T09:00:00Z",
    ends_at: null,
    ...changes,
  };
}

export function homeFeed(changes: Partial<HomeFeed> = {}): HomeFeed {
  return {
    hero: [],
    news: [],
    new_plugins: [],
    updates: [],
    your_products: [],
    announcements: [],
    source: SOURCE,
    ...changes,
  };
}

export function catalogPage(items: ProductCard[], total = items.length): CatalogPage {
  return { items, total, source: SOURCE };
}
