export const REFRACTION_FILTER_ID = "dnv-refract";
const SVG_NS = "http://www.w3.org/2000/svg";

/**
 * The displacement map of the glass edge: red and green carry the edge normal
 * scaled by how close the pixel is to the edge (within `falloff` of the
 * `bezel`), 128 meaning no displacement. A PNG data URL, or "" without a 2D canvas.
 */
export function buildRefractionMap(size = 256, bezel = 0.16, falloff = 0.22, doc: Document = document): string {
  const canvas = doc.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext("2d");
  } catch {
    context = null;
  }
  if (!context) return "";
  const image = context.createImageData(size, size);
  const pixels = image.data;
  const inner = 0.5 - bezel;
  for (let j = 0; j < size; j += 1) {
    const v = j / (size - 1);
    for (let i = 0; i < size; i += 1) {
      const u = i / (size - 1);
      const cx = Math.abs(u - 0.5) - inner;
      const cy = Math.abs(v - 0.5) - inner;
      const ox = Math.max(cx, 0);
      const oy = Math.max(cy, 0);
      const dist = Math.hypot(ox, oy);
      const depth = bezel - (dist + Math.min(Math.max(cx, cy), 0));
      let nx: number;
      let ny: number;
      if (dist > 0) {
        nx = ox / dist;
        ny = oy / dist;
      } else if (cx > cy) {
        nx = 1;
        ny = 0;
      } else {
        nx = 0;
        ny = 1;
      }
      if (u < 0.5) nx = -nx;
      if (v < 0.5) ny = -ny;
      const g = Math.max(0, 1 - depth / falloff);
      const strength = g * g * (3 - 2 * g);
      const at = (j * size + i) * 4;
      pixels[at] = 128 - nx * strength * 127;
      pixels[at + 1] = 128 - ny * strength * 127;
      pixels[at + 2] = 128;
      pixels[at + 3] = 255;
    }
  }
  context.putImageData(image, 0, 0);
  return canvas.toDataURL("image/png");
}

function svgElement(doc: Document, name: string, attributes: Readonly<Record<string, string>>): Element {
  const element = doc.createElementNS(SVG_NS, name);
  for (const [attribute, value] of Object.entries(attributes)) element.setAttribute(attribute, value);
  return element;
}

/**
 * Inserts the SVG filter that the ossidiana palettes name in their backdrop
 * filter, once per document.
 */
export function ensureRefractionFilter(doc: Document = document): void {
  if (doc.getElementById(REFRACTION_FILTER_ID) !== null) return;
  const wholeBox = { x: "0", y: "0", width: "100%", height: "100%" };
  const filter = svgElement(doc, "filter", {
    id: REFRACTION_FILTER_ID,
    ...wholeBox,
    "color-interpolation-filters": "sRGB",
  });
  const map = svgElement(doc, "feImage", {
    ...wholeBox,
    preserveAspectRatio: "none",
    result: "map",
    href: buildRefractionMap(256, 0.16, 0.22, doc),
  });
  const scale = getComputedStyle(doc.documentElement).getPropertyValue("--dnv-glass-refraction").trim() || "40";
  const displace = svgElement(doc, "feDisplacementMap", {
    in: "SourceGraphic",
    in2: "map",
    xChannelSelector: "R",
    yChannelSelector: "G",
    scale,
  });
  filter.append(map, displace);
  const svg = svgElement(doc, "svg", { "aria-hidden": "true", width: "0", height: "0", class: "dnv-filter-defs" });
  svg.append(filter);
  doc.body.append(svg);
}

/**
 * Whether the engine bends the backdrop through an SVG filter. WebKit does not
 * draw `backdrop-filter: url(...)`; there the root gets `data-refraction="off"`
 * and the stylesheet keeps the plain frosted glass of the ossidiana palettes.
 */
export function engineDrawsBackdropFilterUrl(win: Window & typeof globalThis): boolean {
  const css = win.CSS as typeof CSS | undefined;
  const supported = typeof css?.supports === "function" && css.supports("backdrop-filter", "url(#a) blur(1px)");
  return supported && /(?:Chrome|Chromium|Edg)\//.test(win.navigator.userAgent);
}

/** Marks the root with whether the engine refracts, and returns it. */
export function detectRefraction(doc: Document = document): boolean {
  const win = doc.defaultView as (Window & typeof globalThis) | null;
  const on = win !== null && engineDrawsBackdropFilterUrl(win);
  doc.documentElement.setAttribute("data-refraction", on ? "on" : "off");
  return on;
}
