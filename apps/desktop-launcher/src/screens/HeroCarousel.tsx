import { useEffect, useId, useState, type FocusEvent, type KeyboardEvent } from "react";
import type { AnnouncementView } from "../bridge/records";
import { IconButton } from "../components/Button";
import { artMonogram, GlowCanvas, MediaImage } from "../controls/art";
import { RichText } from "../controls/RichText";
import { useReducedMotion } from "../design/motion";
import { useWindowActive } from "../design/windowActivity";
import { useI18n } from "../i18n/I18nProvider";
import { Glass } from "../motion/Glass";
import { wrapIndex } from "../product/ProductGallery";
import { AnnouncementKindBadge, AnnouncementLinkAction } from "./announcements";

/** How long a hero slide stays before the next one; the current dot's fill takes as long. */
export const HERO_INTERVAL_MS = 8000;

export function HeroStage({ slide }: { slide: AnnouncementView }) {
  return (
    <div className="dnv-hero__stage">
      <div className="dnv-hero__slab" data-tilt="hero">
        <MediaImage
          variant="banner"
          url={slide.image?.url ?? null}
          seed={slide.announcement_id}
          alt={slide.image?.alt || slide.title}
          mark={artMonogram(slide.title)}
        />
        <span className="dnv-hero__gloss" aria-hidden="true" />
        <span className="dnv-hero__light" data-tilt-light="" aria-hidden="true" />
      </div>
    </div>
  );
}

/**
 * The featured announcements, one at a time. It advances by itself only while
 * somebody may be watching but nobody is looking at it closely: never under
 * reduced motion or while the window is hidden or not focused, and not while
 * the user paused it, points at it or has the focus inside it.
 */
export function HeroCarousel({
  slides,
  productHref,
  onOpenLink,
}: {
  slides: readonly AnnouncementView[];
  productHref: (productId: string) => string;
  onOpenLink: (url: string) => void;
}) {
  const { t } = useI18n();
  const reducedMotion = useReducedMotion();
  const windowActive = useWindowActive();
  const slidesId = useId();
  const [index, setIndex] = useState(0);
  const [paused, setPaused] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const count = slides.length;
  const rotating = count > 1 && !reducedMotion && windowActive && !paused && !hovered && !focused;

  // Restarted only when rotation starts or stops or the slides change in
  // number: going to a slide by hand keeps the running interval.
  useEffect(() => {
    if (!rotating) return undefined;
    const timer = window.setInterval(
      () => setIndex((current) => wrapIndex(Math.min(current, count - 1) + 1, count)),
      HERO_INTERVAL_MS,
    );
    return () => window.clearInterval(timer);
  }, [rotating, count]);

  if (count === 0) return null;
  const shown = Math.min(index, count - 1);
  const slide = slides[shown]!;
  const go = (target: number) => setIndex(wrapIndex(target, count));

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === "ArrowRight") go(shown + 1);
    else if (event.key === "ArrowLeft") go(shown - 1);
    else return;
    event.preventDefault();
  };
  const onBlur = (event: FocusEvent<HTMLElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocused(false);
  };

  return (
    <section
      className="dnv-hero"
      data-rotating={String(rotating)}
      aria-roledescription={t("ui.carousel.roledescription")}
      aria-label={t("ui.carousel.label")}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={onBlur}
      onKeyDown={onKeyDown}
    >
      <GlowCanvas
        key={slide.announcement_id}
        url={slide.image?.url ?? null}
        seed={slide.announcement_id}
        className="dnv-hero__spill"
      />
      <div className="dnv-hero__controls">
        {count > 1 && !reducedMotion && (
          <IconButton
            variant="secondary"
            icon={paused ? "play" : "pause"}
            label={t(paused ? "ui.carousel.play" : "ui.carousel.pause")}
            onClick={() => setPaused((current) => !current)}
          />
        )}
        {count > 1 && (
          <>
            <IconButton
              variant="secondary"
              icon="chevron-left"
              label={t("ui.carousel.previous")}
              onClick={() => go(shown - 1)}
            />
            <IconButton
              variant="secondary"
              icon="chevron-right"
              label={t("ui.carousel.next")}
              onClick={() => go(shown + 1)}
            />
          </>
        )}
      </div>
      <div id={slidesId} className="dnv-hero__slides" aria-live={rotating ? "off" : "polite"}>
        {slides.map((item, position) => (
          <div
            key={item.announcement_id}
            className="dnv-hero__slide"
            role="group"
            aria-roledescription={t("ui.carousel.slide_roledescription")}
            aria-label={t("ui.carousel.slide", { index: position + 1, count })}
            hidden={position !== shown}
          >
            <HeroStage slide={item} />
            <Glass className="dnv-hero__content">
              <AnnouncementKindBadge kind={item.kind} />
              <h2 className="dnv-hero__title">{item.title}</h2>
              <div className="dnv-hero__body">
                <RichText doc={item.body} onOpenLink={onOpenLink} />
              </div>
              <AnnouncementLinkAction announcement={item} productHref={productHref} onOpenLink={onOpenLink} />
            </Glass>
          </div>
        ))}
      </div>
      {count > 1 && (
        <div className="dnv-hero__dots">
          {slides.map((item, position) => (
            <button
              key={item.announcement_id}
              type="button"
              className="dnv-hero__dot"
              aria-label={t("ui.carousel.go_to", { index: position + 1 })}
              aria-current={position === shown ? "true" : undefined}
              aria-controls={slidesId}
              onClick={() => go(position)}
            />
          ))}
        </div>
      )}
    </section>
  );
}
