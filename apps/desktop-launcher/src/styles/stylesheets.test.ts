// Static checks of the stylesheet as the build bundles it (index.css and what
// it imports): every token read is defined, every animation exists and takes
// its time from a duration token (so reduced motion stops it), no component
// rule hard-codes a colour (so every palette applies), and every class the
// screens mark their elements with has rules.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const HERE = dirname(fileURLToPath(import.meta.url));
/** The first group of every match. */
const firsts = (text: string, pattern: RegExp) => [...text.matchAll(pattern)].map((match) => match[1] ?? "");
const read = (name: string) => readFileSync(join(HERE, name), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");

const SHEETS = firsts(read("index.css"), /@import\s+"\.\/([\w-]+\.css)"/g).map((name) => ({ name, css: read(name) }));
// Tokens and palettes hold the values; every other sheet only reads them.
const VALUE_SHEETS = new Set(["tokens.css", "palettes.css"]);
const RULE_SHEETS = SHEETS.filter(({ name }) => !VALUE_SHEETS.has(name));
const ALL = SHEETS.map(({ css }) => css).join("\n");

// Properties that components write at run time, read with fallbacks.
const RUNTIME_PROPERTIES = ["--dnv-progress", "--dnv-press-x", "--dnv-press-y", "--dnv-vgrid-columns", "--dnv-vgrid-rows", "--dnv-vgrid-first"];

function declarations(css: string): { property: string; value: string }[] {
  return [...css.matchAll(/(?<=[{;]\s*)([-\w]+)\s*:\s*([^;{}]+)(?=[;}])/g)].map((match) => ({
    property: match[1] ?? "",
    value: (match[2] ?? "").trim(),
  }));
}

describe("the bundled stylesheet", () => {
  it("imports the screens' stylesheets", () => {
    expect(SHEETS.map(({ name }) => name)).toEqual(
      expect.arrayContaining(["cards.css", "hero.css", "product.css", "downloads.css", "account.css"]),
    );
  });

  it("reads only custom properties that it defines or that components write", () => {
    const defined = new Set([...declarations(ALL).map(({ property }) => property), ...RUNTIME_PROPERTIES]);
    const undefinedReads = SHEETS.flatMap(({ name, css }) =>
      firsts(css, /var\(\s*(--[\w-]+)/g).filter((token) => !defined.has(token)).map((token) => `${name}: ${token}`),
    );
    expect(undefinedReads).toEqual([]);
  });

  it("animates only with keyframes it defines and durations that reduced motion zeroes", () => {
    const keyframes = new Set(firsts(ALL, /@keyframes\s+([-\w]+)/g));
    const faults: string[] = [];
    for (const { name, css } of RULE_SHEETS) {
      for (const { property, value } of declarations(css)) {
        if (!/^(animation|animation-name|animation-duration|transition|transition-duration)$/.test(property)) continue;
        const withoutVars = value.replace(/var\([^)]*\)/g, "");
        const literalTime = /(^|[\s,])\.?\d[\d.]*m?s\b/.exec(withoutVars);
        if (literalTime) faults.push(`${name}: ${property}: ${value} has a literal time`);
        if (/^(animation|transition)$/.test(property) && value !== "none" && !/var\(--dnv-duration-/.test(value))
          faults.push(`${name}: ${property}: ${value} takes no duration token`);
        if (property.startsWith("animation") && property !== "animation-duration") {
          for (const [used] of withoutVars.matchAll(/\bdnv-[-\w]+/g)) if (!keyframes.has(used)) faults.push(`${name}: no @keyframes ${used}`);
        }
      }
    }
    expect(faults).toEqual([]);
  });

  // A window that paints on the CPU repaints an endless animation every frame
  // for as long as it runs: only what shows work under way may run endlessly.
  it("runs endlessly only the spinner, the loading placeholders and the bar of unknown length", () => {
    const endless = RULE_SHEETS.flatMap(({ css }) =>
      declarations(css)
        .filter(({ property, value }) => property === "animation" && /\binfinite\b/.test(value))
        .map(({ value }) => /\bdnv-[-\w]+/.exec(value)?.[0]),
    );
    expect(new Set(endless)).toEqual(new Set(["dnv-spin", "dnv-pulse", "dnv-indeterminate"]));
  });

  it("takes every colour from the tokens outside masks", () => {
    const literals = RULE_SHEETS.flatMap(({ name, css }) =>
      declarations(css)
        .filter(({ property }) => !/^(-webkit-)?mask/.test(property))
        .filter(({ value }) => /#[0-9a-f]{3,8}\b|\b(rgba?|hsla?|oklch|color-mix)\(|\b(white|black)\b/i.test(value))
        .map(({ property, value }) => `${name}: ${property}: ${value}`),
    );
    expect(literals).toEqual([]);
  });

  // The classes by which the frame, home, catalog, library, product,
  // downloads, account and settings screens mark their elements.
  const BLOCKS: Record<string, string[]> = {
    toolbar: ["dnv-toolbar__spacer", "dnv-quick-search", "dnv-kbd", "dnv-env-tag"],
    cta: ["dnv-cta", "dnv-cta__row", "dnv-cta__reason", "dnv-cta__status", "dnv-cta__status--sm"],
    "product-card": [
      ...["", "--wide", "--detailed"].map((modifier) => `dnv-product-card${modifier}`),
      ...["top", "heading", "title", "link", "meta", "summary", "badges", "extra", "tags", "cta", "glow", "light"].map((part) => `dnv-product-card__${part}`),
    ],
    tile: [
      "dnv-tiles",
      "dnv-tile",
      ...["thumb", "text", "title", "state", "state--success", "state--accent", "state--warning", "state--danger"].map((part) => `dnv-tile__${part}`),
    ],
    announcement: ["dnv-announcement", "dnv-announcement__meta", "dnv-announcement__title"],
    hero: [
      "dnv-hero",
      ...["controls", "slides", "slide", "content", "title", "body", "dots", "dot", "spill", "stage", "slab", "gloss", "light"].map((part) => `dnv-hero__${part}`),
    ],
    product: [
      "dnv-product",
      ...[
        "hero", "header", "icon", "heading", "meta", "title", "summary", "badges", "actions", "versions", "facts", "dl",
        "changelog", "release", "related", "related-title", "glow", "gloss", "light",
      ].map((part) => `dnv-product__${part}`),
    ],
    gallery: ["dnv-gallery", ...["slab", "frame", "bar", "thumbs", "thumb", "tint", "position", "gloss", "light"].map((part) => `dnv-gallery__${part}`)],
    download: [
      "dnv-download-list",
      "dnv-download",
      "dnv-download--celebrate",
      "dnv-progress__sheen",
      ...[
        "glow", "light", "head", "heading", "title", "link", "meta", "badges", "phases", "phase", "phase--done", "phase--current",
        "phase--failed", "marker", "phase-label", "body", "meter", "percent", "stats", "link-state", "link-state--receiving",
        "link-state--online", "link-state--offline", "link-state--server_error", "note", "facts", "activity", "activity-text",
        "activity-icon", "activity-title", "ready", "ready-title", "seal", "actions",
      ].map((part) => `dnv-download__${part}`),
    ],
    profile: [
      "dnv-profile",
      ...["main", "avatar", "avatar--empty", "body", "status", "title", "description", "actions", "details"].map((part) => `dnv-profile__${part}`),
    ],
    appearance: [
      "dnv-appearance",
      ...["legend", "grid", "option", "input", "preview", "surface", "type", "line", "accent", "name", "hint"].map((part) => `dnv-appearance__${part}`),
    ],
  };
  const styled = new Set(firsts(ALL, /\.(dnv-[\w-]+)/g));
  it.each(Object.entries(BLOCKS))("styles every class of the %s", (_, classes) => {
    expect(classes.filter((name) => !styled.has(name))).toEqual([]);
  });
});
