// A stand-in for the native side inside the page, for browser tests that need
// many products without a backend: the invoke function answers the reads of
// the home, catalog and product screens from generated records. It runs as an
// init script, so the page's security policy does not apply to it.

/** Defines the page's invoke function before the application's script runs. */
export async function installFakeLauncher(page, { products = 40 } = {}) {
  await page.addInitScript((count) => {
    const KINDS = ["plugin", "standalone", "bundle"];
    const CATEGORIES = ["dynamics", "eq", "reverb", "delay", "modulation", "pitch", "mastering", "instrument", "sampler", "utility", "restoration"];
    const text = (value) => ({ blocks: [{ type: "paragraph", content: [{ type: "text", text: value }] }] });
    const source = { synthetic: true, offline: false, fetched_at: "2026-10-23T12:00:00Z", origin: "embedded" };
    const cards = Array.from({ length: count }, (_, index) => {
      const number = String(index + 1).padStart(4, "0");
      return {
        product_id: `prodotto-${number}`,
        title: `Prodotto ${number}`,
        kind: KINDS[index % KINDS.length],
        category: CATEGORIES[index % CATEGORIES.length],
        summary: `Il prodotto numero ${index + 1} del catalogo di prova, con un riassunto di due righe.`,
        formats: ["vst3", "au"],
        platforms: ["macos", "windows"],
        icon: { reference: `media/icon-${number}.png`, alt: `Icona del prodotto ${number}`, url: null },
        badges: index % 7 === 0 ? ["new"] : index % 5 === 0 ? ["free"] : [],
        actions: {
          state: index % 4 === 0 ? "installed" : "not_owned",
          primary: index % 4 === 0 ? { action: "installed", enabled: false } : { action: "buy_on_site", enabled: true },
          secondary: [],
          reason: index % 4 === 0 ? { code: "up_to_date" } : { code: "not_owned" },
          installed_version: index % 4 === 0 ? "1.0.0" : null,
          available_version: "1.0.0",
        },
        listed_at: "2026-10-01T00:00:00Z",
        site_url: "https://www.dunverra.com/prodotto",
      };
    });
    const slides = ["Novità di stagione", "Manutenzione programmata", "Nuovo riverbero"].map((title, index) => ({
      announcement_id: `annuncio-${index + 1}`,
      kind: ["news", "maintenance", "new_product"][index],
      title,
      // The second slide's longer text makes it taller than the others.
      body: text(`Il testo dell'annuncio «${title}».`.repeat(index === 1 ? 12 : 1)),
      product_id: null,
      link: index === 2 ? { kind: "product", product_id: cards[0].product_id } : null,
      image: null,
      featured: true,
      starts_at: "2026-10-20T09:00:00Z",
      ends_at: null,
    }));
    const answers = {
      get_app_info: () => ({ product_name: "DUNVERRA DESKTOP", version: "1.0.1", identifier: "com.dunverra.desktop", build_channel: "release", synthetic_data: false }),
      get_session: () => ({ state: "signed_out", simulated: true }),
      get_settings: () => ({ channel: "stable", autostart: false, notifications: true, auto_download_updates: false, bandwidth_limit_kbps: 0, download_dir: "downloads", plugin_folder: "user", language: "it", reduce_motion: "system" }),
      get_dev_state: () => ({ offline: false, server_error: false, latency_ms: 0, host: { preset: "detected", os: "macos", arch: "arm64", os_version: "14.5" }, large_catalog: true, empty_account: false, fail_next_download: false, fail_next_verification: false, session_expired: false, demo_clock: "2026-10-23T12:00:00Z" }),
      list_downloads: () => [],
      get_catalog_status: () => ({ origin: "embedded", connection: "online", fetched_at: "2026-10-23T12:00:00Z", checked_at: "2026-10-23T12:00:00Z", revision: 1, environment: "local", api_base: null, dropped_items: 0, refreshing: false }),
      get_home: () => ({ hero: slides, news: cards.slice(0, 3), new_plugins: cards.slice(3, 6), updates: [], your_products: [], announcements: slides, source }),
      get_catalog: (query) => {
        const needle = query.text.trim().toLowerCase();
        const items = cards.filter((card) => card.title.toLowerCase().includes(needle) && (query.kinds.length === 0 || query.kinds.includes(card.kind)));
        if (query.sort === "title") items.sort((a, b) => a.title.localeCompare(b.title));
        return { items, total: items.length, source };
      },
      get_product: ({ product_id }) => {
        const card = cards.find((candidate) => candidate.product_id === product_id);
        if (card === undefined) throw { code: "not_found", retryable: false, issues: [] };
        return {
          card,
          description: text(`La descrizione di ${card.title}.`),
          gallery: [0, 1, 2].map((index) => ({ reference: `media/shot-${index}.png`, alt: `Schermata ${index + 1}`, url: null })),
          requirements: ["macOS 12 o successivo"],
          tags: ["prova"],
          compatibility: [{ os: "macos", arch: "universal", min_os: "12.0", version: "1.0.0", channel: "stable", this_machine: true }],
          changelog: [{ version: "1.0.0", channel: "stable", published_at: "2026-10-01T10:00:00Z", notes: text("Prima versione.") }],
          bundle_items: [],
          included_in: [],
          source,
        };
      },
    };
    window.__fakeCalls = [];
    window.__DUNVERRA_INVOKE__ = (command, payload) => {
      window.__fakeCalls.push(command);
      const answer = answers[command];
      if (answer === undefined) return Promise.reject(`unknown command ${command}`);
      try {
        return Promise.resolve(answer(payload?.args));
      } catch (error) {
        return Promise.reject(error);
      }
    };
  }, products);
}
