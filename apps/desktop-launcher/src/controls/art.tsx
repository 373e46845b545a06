import { useEffect, useRef, useState } from "react";
import { useI18n } from "../i18n/I18nProvider";

export type ArtVariant = "icon" | "banner" | "screenshot";
export const GLOW_CANVAS_SIZE = Object.freeze({ width: 48, height: 32 });
const ART_TINTS = 6;

/** One of the six placeholder tints, from a 31-multiplier hash of the seed's code points. */
export function artTint(seed: string): number {
  let hash = 0;
  for (const character of seed) hash = (hash * 31 + character.codePointAt(0)!) % 4294967296;
  return (hash % ART_TINTS) + 1;
}

/** Up to two initials of a title, ignoring the word DEMO where other words exist. */
export function artMonogram(title: string): string {
  const words = title.split(/\s+/).filter((word) => word !== "" && word.toUpperCase() !== "DEMO");
  const chosen = words.length > 0 ? words : [title];
  return chosen
    .slice(0, 2)
    .map((word) => (Array.from(word)[0] ?? "").toUpperCase())
    .join("");
}

export interface ArtProps {
  seed: string;
  alt: string;
  mark: string;
  variant?: ArtVariant;
}

export function PlaceholderArt({ seed, alt, mark, variant = "icon" }: ArtProps) {
  const { t } = useI18n();
  return (
    <div
      className={`dnv-art dnv-art--${variant} dnv-art--tint-${artTint(seed)}`}
      role="img"
      aria-label={t("ui.image.placeholder_alt", { alt })}
    >
      <span className="dnv-art__mark" aria-hidden="true">
        {mark}
      </span>
      {variant !== "icon" && (
        <span className="dnv-art__note" aria-hidden="true">
          {t("ui.image.placeholder")}
        </span>
      )}
    </div>
  );
}

export function MediaImage({ url, ...art }: ArtProps & { url: string | null }) {
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  if (url === null || url === failedUrl) return <PlaceholderArt {...art} />;
  return (
    <img
      className={`dnv-art dnv-art--${art.variant ?? "icon"} dnv-art--image`}
      src={url}
      alt={art.alt}
      loading="lazy"
      decoding="async"
      onError={() => setFailedUrl(url)}
    />
  );
}

function drawGlow(canvas: HTMLCanvasElement, image: HTMLImageElement): void {
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (context === null) return;
  context.filter = getComputedStyle(canvas).getPropertyValue("--dnv-art-glow").trim() || "none";
  context.clearRect(0, 0, canvas.width, canvas.height);
  // Drawn past the edges so that the blur leaves no empty border.
  context.drawImage(image, -8, -8, 64, 48);
}

/**
 * The image element of the page that shows `url`, if there is one: the glow
 * is drawn from it rather than from a second download of the same picture
 * (the window keeps no cache that would spare one).
 */
function shownImage(doc: Document, url: string): HTMLImageElement | null {
  for (const image of doc.images) if (image.getAttribute("src") === url) return image;
  return null;
}

/**
 * Resolves once the image is loaded and decoded. Decoding is left to the
 * engine's own time (`decode`) where it can: drawing a picture not decoded yet
 * would decode it on the page's thread, in the middle of the first frames.
 */
function decoded(image: HTMLImageElement): Promise<void> {
  if (typeof image.decode === "function") return image.decode();
  if (image.complete && image.naturalWidth > 0) return Promise.resolve();
  return new Promise((resolve, reject) => {
    image.addEventListener("load", () => resolve(), { once: true });
    image.addEventListener("error", reject, { once: true });
  });
}

/** A tiny blurred copy of an image that the stylesheet stretches behind a card. */
export function GlowCanvas({
  url,
  seed,
  className,
  depth,
}: {
  url: string | null;
  seed: string;
  className?: string;
  depth?: number;
}) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = canvasRef.current;
    if (url === null || canvas === null || canvas.closest('[data-theme="launcher"]') === null) return undefined;
    const shown = shownImage(canvas.ownerDocument, url);
    const image = shown ?? new Image();
    if (shown === null) image.src = url;
    let current = true;
    decoded(image).then(
      () => {
        if (current) drawGlow(canvas, image);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [url]);
  return (
    <div
      className={`${className ?? ""} dnv-art--tint-${artTint(seed)}`.trim()}
      aria-hidden="true"
      data-tilt-depth={depth}
    >
      {url !== null && <canvas ref={canvasRef} width={GLOW_CANVAS_SIZE.width} height={GLOW_CANVAS_SIZE.height} />}
    </div>
  );
}
