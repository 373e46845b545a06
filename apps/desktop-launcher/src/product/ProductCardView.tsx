import type { ReactNode } from "react";
import type { ContentBadge, LibraryState, ProductAction, ProductCard } from "../bridge/records";
import { Badge, StatusLabel } from "../components/Badge";
import { Icon } from "../components/Icon";
import { artMonogram, artTint, GlowCanvas, MediaImage } from "../controls/art";
import { badgeKey, categoryKey, kindKey, stateKey } from "../i18n/keys";
import { useI18n } from "../i18n/I18nProvider";
import { ProductCta } from "./ProductCta";
import { badgeLook, stateLook } from "./looks";

export function LibraryStateStatus({ state }: { state: LibraryState }) {
  const { t } = useI18n();
  const look = stateLook(state);
  return <StatusLabel tone={look.tone} icon={look.icon} label={t(stateKey(state))} />;
}

export function ContentBadges({ badges }: { badges: readonly ContentBadge[] }) {
  const { t } = useI18n();
  return (
    <>
      {badges.map((badge) => {
        const look = badgeLook(badge);
        return (
          <Badge key={badge} tone={look.tone} icon={look.icon}>
            {t(badgeKey(badge))}
          </Badge>
        );
      })}
    </>
  );
}

/** "Plugin · Riverberi": the kind and the category of a product. */
export function useProductMeta(card: Pick<ProductCard, "kind" | "category">): string {
  const { t } = useI18n();
  return t("product.card.meta", { kind: t(kindKey(card.kind)), category: t(categoryKey(card.category)) });
}

export interface ProductCardViewProps {
  card: ProductCard;
  href: string;
  onCommand: (action: ProductAction) => void;
  busy?: boolean;
  wide?: boolean;
  extra?: ReactNode;
  detailed?: boolean;
}

export function ProductCardView({
  card,
  href,
  onCommand,
  busy = false,
  wide = false,
  extra,
  detailed = false,
}: ProductCardViewProps) {
  const { t } = useI18n();
  const meta = useProductMeta(card);
  const classes = ["dnv-product-card", wide && "dnv-product-card--wide", detailed && "dnv-product-card--detailed"];
  return (
    <article className={classes.filter(Boolean).join(" ")} data-tilt="" data-state={card.actions.state}>
      <GlowCanvas url={card.icon.url} seed={card.product_id} className="dnv-product-card__glow" />
      <span className="dnv-product-card__light" data-tilt-light="" aria-hidden="true" />
      <div className="dnv-product-card__top">
        <MediaImage url={card.icon.url} seed={card.product_id} alt={card.icon.alt} mark={artMonogram(card.title)} />
        <div className="dnv-product-card__heading">
          <h3 className="dnv-product-card__title">
            <a className="dnv-product-card__link" href={href} aria-label={t("product.card.open", { title: card.title })}>
              {card.title}
            </a>
          </h3>
          <p className="dnv-product-card__meta">{meta}</p>
        </div>
      </div>
      <p className="dnv-product-card__summary">{card.summary}</p>
      {extra !== undefined && <p className="dnv-product-card__extra">{extra}</p>}
      <div className="dnv-product-card__badges">
        <LibraryStateStatus state={card.actions.state} />
        {card.badges.length > 0 && (
          <span className="dnv-product-card__tags">
            <ContentBadges badges={card.badges} />
          </span>
        )}
      </div>
      <div className="dnv-product-card__cta">
        <ProductCta
          actions={card.actions}
          title={card.title}
          onCommand={onCommand}
          detailed={detailed}
          busy={busy}
          size="sm"
        />
      </div>
    </article>
  );
}

export function ProductTile({ card, href }: { card: ProductCard; href: string }) {
  const { t } = useI18n();
  const look = stateLook(card.actions.state);
  return (
    <a className="dnv-tile" href={href}>
      {card.icon.url !== null ? (
        <img className="dnv-tile__thumb" src={card.icon.url} alt="" loading="lazy" decoding="async" />
      ) : (
        <span className={`dnv-tile__thumb dnv-art--tint-${artTint(card.product_id)}`} aria-hidden="true">
          {artMonogram(card.title)}
        </span>
      )}
      <span className="dnv-tile__text">
        <span className="dnv-tile__title">{card.title}</span>
        <span className={`dnv-tile__state dnv-tile__state--${look.tone}`}>
          <Icon name={look.icon} size="sm" />
          <span>{t(stateKey(card.actions.state))}</span>
        </span>
      </span>
      <Icon name="chevron-right" size="sm" />
    </a>
  );
}

export function ProductTileList({
  cards,
  productHref,
}: {
  cards: readonly ProductCard[];
  productHref: (productId: string) => string;
}) {
  return (
    <ul className="dnv-tiles">
      {cards.map((card) => (
        <li key={card.product_id}>
          <ProductTile card={card} href={productHref(card.product_id)} />
        </li>
      ))}
    </ul>
  );
}
