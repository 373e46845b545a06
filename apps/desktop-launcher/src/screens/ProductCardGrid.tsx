import { memo } from "react";
import type { ProductCard } from "../bridge/records";
import { CardGrid } from "../components/layout";
import { Skeleton } from "../components/states";
import { useI18n } from "../i18n/I18nProvider";
import { ProductCardView } from "../product/ProductCardView";
import { productHref } from "../router/routes";
import { useProductActions } from "../store/LauncherProvider";

/**
 * A product card wired to the store: its link, the busy mark and the store's
 * actions. Memoised, so that a grid moving while it scrolls renders only the
 * cards it adds, and reading only the product actions, so that the polls of a
 * running download do not render it again.
 */
export const StoreProductCard = memo(function StoreProductCard({ card, wide = false }: { card: ProductCard; wide?: boolean }) {
  const { busyProduct, runCommand } = useProductActions();
  return (
    <ProductCardView
      card={card}
      href={productHref(card.product_id)}
      busy={busyProduct === card.product_id}
      onCommand={(action) => void runCommand(card, action)}
      wide={wide}
    />
  );
});

/** Product cards in a grid; with `feature` the first one is wide and spans two columns. */
export function ProductCardGrid({
  cards,
  empty,
  feature = false,
}: {
  cards: readonly ProductCard[];
  empty: string;
  feature?: boolean;
}) {
  const { t } = useI18n();
  if (cards.length === 0) return <p className="dnv-muted">{t(empty)}</p>;
  return (
    <CardGrid feature={feature}>
      {cards.map((card, index) => (
        <StoreProductCard key={card.product_id} card={card} wide={feature && index === 0} />
      ))}
    </CardGrid>
  );
}

export function CardGridSkeleton({ count = 6 }: { count?: number }) {
  return (
    <CardGrid>
      {Array.from({ length: count }, (_, index) => (
        <Skeleton key={index} variant="card" />
      ))}
    </CardGrid>
  );
}
