import { launcherCommands } from "../bridge/commands";
import { Icon } from "../components/Icon";
import { Stack } from "../components/layout";
import { Skeleton } from "../components/states";
import { useI18n } from "../i18n/I18nProvider";
import { ProductDetailView } from "../product/ProductDetailView";
import { productHref, routeHref } from "../router/routes";
import { QueryView, useCommandQuery } from "../store/query";
import { useLauncher } from "../store/LauncherProvider";

/** One product's page. A different product id is a different page: the router keys it by the id. */
export function ProductScreen({ productId }: { productId: string }) {
  const { t } = useI18n();
  const { version, runCommand, busyProduct, openLink } = useLauncher();
  const query = useCommandQuery(() => launcherCommands.getProduct(productId), [productId, version]);
  return (
    <div className="dnv-page">
      <a className="dnv-link" href={routeHref({ name: "catalog" })}>
        <Icon name="chevron-left" size="sm" />
        {t("launcher.product.back")}
      </a>
      <QueryView
        query={query}
        skeleton={
          <Stack>
            <Skeleton variant="title" />
            <Skeleton variant="text" lines={3} />
            <Skeleton variant="block" />
          </Stack>
        }
      >
        {(detail) => (
          <ProductDetailView
            detail={detail}
            busy={busyProduct === detail.card.product_id}
            onCommand={(action) => void runCommand(detail.card, action)}
            onOpenLink={openLink}
            productHref={productHref}
          />
        )}
      </QueryView>
    </div>
  );
}
