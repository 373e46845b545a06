import { useState, type KeyboardEvent } from "react";
import type { MediaRef } from "../bridge/records";
import { IconButton } from "../components/Button";
import { artMonogram, artTint, MediaImage } from "../controls/art";
import { useI18n } from "../i18n/I18nProvider";

/** Steps through a list of `count` items, wrapping at both ends. */
export const wrapIndex = (index: number, count: number) => ((index % count) + count) % count;

/** The screenshots of a product: one large image, with thumbnails and arrows when there are more. */
export function ProductGallery({ images, seed, title }: { images: readonly MediaRef[]; seed: string; title: string }) {
  const { t } = useI18n();
  const [index, setIndex] = useState(0);
  const count = images.length;
  if (count === 0) return null;

  const shown = Math.min(index, count - 1);
  const image = images[shown]!;
  const go = (target: number) => setIndex(wrapIndex(target, count));
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (count < 2) return;
    if (event.key === "ArrowRight") go(shown + 1);
    else if (event.key === "ArrowLeft") go(shown - 1);
    else return;
    event.preventDefault();
  };

  return (
    <section className="dnv-gallery" aria-label={t("product.details.gallery")} onKeyDown={onKeyDown}>
      <div className="dnv-gallery__slab" data-tilt="hero">
        <div className="dnv-gallery__frame" key={image.reference}>
          <MediaImage
            variant="screenshot"
            url={image.url}
            seed={`${seed}-${shown}`}
            alt={image.alt}
            mark={artMonogram(title)}
          />
        </div>
        <span className="dnv-gallery__gloss" aria-hidden="true" />
        <span className="dnv-gallery__light" data-tilt-light="" aria-hidden="true" />
      </div>
      {count > 1 && (
        <div className="dnv-gallery__bar">
          <ul className="dnv-gallery__thumbs">
            {images.map((thumb, position) => (
              <li key={position}>
                <button
                  type="button"
                  className="dnv-gallery__thumb"
                  aria-label={t("product.gallery.show", { index: position + 1, count })}
                  aria-current={position === shown ? "true" : undefined}
                  onClick={() => go(position)}
                >
                  {thumb.url !== null ? (
                    <img src={thumb.url} alt="" loading="lazy" decoding="async" />
                  ) : (
                    <span className={`dnv-gallery__tint dnv-art--tint-${artTint(`${seed}-${position}`)}`} />
                  )}
                </button>
              </li>
            ))}
          </ul>
          <p className="dnv-gallery__position" aria-live="polite">
            {t("product.gallery.position", { index: shown + 1, count })}
          </p>
          <IconButton
            variant="secondary"
            icon="chevron-left"
            label={t("product.gallery.previous")}
            onClick={() => go(shown - 1)}
          />
          <IconButton
            variant="secondary"
            icon="chevron-right"
            label={t("product.gallery.next")}
            onClick={() => go(shown + 1)}
          />
        </div>
      )}
    </section>
  );
}
