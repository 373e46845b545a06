import { useState, type ReactNode } from "react";
import type { BundleItem, ChangelogEntry, PlatformSupport, ProductAction, ProductDetail } from "../bridge/records";
import { Button } from "../components/Button";
import { Icon } from "../components/Icon";
import { artMonogram, GlowCanvas, MediaImage } from "../controls/art";
import { DataTable, Tabs, type TableColumn } from "../controls/data";
import { RichText } from "../controls/RichText";
import { archKey, channelKey, formatKey, osKey } from "../i18n/keys";
import { useI18n } from "../i18n/I18nProvider";
import { Glass } from "../motion/Glass";
import { ContentBadges, LibraryStateStatus, useProductMeta } from "./ProductCardView";
import { ProductCta } from "./ProductCta";
import { ProductGallery } from "./ProductGallery";

export const PRODUCT_TABS = Object.freeze(["description", "requirements", "compatibility", "changelog"] as const);
export type ProductTab = (typeof PRODUCT_TABS)[number];

const LIST_SEPARATOR = " · ";

export interface ProductDetailViewProps {
  detail: ProductDetail;
  onCommand: (action: ProductAction) => void;
  onOpenLink: (url: string) => void;
  productHref: (productId: string) => string;
  busy?: boolean;
  headingLevel?: 1 | 2;
}

/** The official page gets its own button only when no action of the product already leads there. */
export function showsOfficialPage(detail: ProductDetail): boolean {
  const { site_url, actions } = detail.card;
  return site_url !== null && actions.primary.action !== "buy_on_site" && !actions.secondary.includes("view_on_site");
}

export function ProductDetailView({
  detail,
  onCommand,
  onOpenLink,
  productHref,
  busy = false,
  headingLevel = 1,
}: ProductDetailViewProps) {
  const { t } = useI18n();
  const [tab, setTab] = useState<string>("description");
  const { card } = detail;
  const meta = useProductMeta(card);
  const Title = headingLevel === 2 ? "h2" : "h1";
  const { installed_version, available_version } = card.actions;

  const panels: Record<ProductTab, ReactNode> = {
    description: <RichText doc={detail.description} onOpenLink={onOpenLink} />,
    requirements: <Requirements detail={detail} />,
    compatibility: <Compatibility rows={detail.compatibility} />,
    changelog: <Changelog entries={detail.changelog} onOpenLink={onOpenLink} />,
  };

  return (
    <div className="dnv-product">
      <div className="dnv-product__hero" data-tilt="stage">
        <GlowCanvas url={card.icon.url} seed={card.product_id} className="dnv-product__glow" depth={-28} />
        <div className="dnv-product__header">
          <div className="dnv-product__icon" data-tilt-depth="14" data-tilt-rotate="10">
            <MediaImage url={card.icon.url} seed={card.product_id} alt={card.icon.alt} mark={artMonogram(card.title)} />
            <span className="dnv-product__gloss" aria-hidden="true" />
          </div>
          <div className="dnv-product__heading">
            <p className="dnv-product__meta">{meta}</p>
            <Title className="dnv-product__title">{card.title}</Title>
            <p className="dnv-product__summary">{card.summary}</p>
            <div className="dnv-product__badges">
              <LibraryStateStatus state={card.actions.state} />
              <ContentBadges badges={card.badges} />
            </div>
          </div>
        </div>
        <Glass className="dnv-product__actions">
          <ProductCta
            actions={card.actions}
            title={card.title}
            onCommand={onCommand}
            detailed
            busy={busy}
            size="md"
          />
          {(installed_version !== null || available_version !== null) && (
            <ul className="dnv-product__versions">
              {installed_version !== null && (
                <li>{t("product.details.installed_version", { version: installed_version })}</li>
              )}
              {available_version !== null && (
                <li>{t("product.details.available_version", { version: available_version })}</li>
              )}
            </ul>
          )}
          {showsOfficialPage(detail) && (
            <Button variant="ghost" icon="external-link" onClick={() => onOpenLink(card.site_url!)}>
              {t("product.details.official_page")}
            </Button>
          )}
        </Glass>
        <span className="dnv-product__light" data-tilt-light="" aria-hidden="true" />
      </div>
      {detail.gallery.length > 0 && <ProductGallery images={detail.gallery} seed={card.product_id} title={card.title} />}
      <Tabs
        label={t("product.details.sections")}
        value={tab}
        onChange={setTab}
        tabs={PRODUCT_TABS.map((id) => ({ id, label: t(`product.details.${id}`), panel: panels[id] }))}
      />
      {(detail.bundle_items.length > 0 || detail.included_in.length > 0) && (
        <div className="dnv-product__related">
          <RelatedList title={t("product.details.included")} items={detail.bundle_items} productHref={productHref} />
          <RelatedList title={t("product.details.included_in")} items={detail.included_in} productHref={productHref} />
        </div>
      )}
    </div>
  );
}

function Requirements({ detail }: { detail: ProductDetail }) {
  const { t } = useI18n();
  const { formats, platforms } = detail.card;
  return (
    <div className="dnv-product__facts">
      {detail.requirements.length > 0 ? (
        <ul>
          {detail.requirements.map((requirement, index) => (
            <li key={index}>{requirement}</li>
          ))}
        </ul>
      ) : (
        <p className="dnv-muted">{t("product.details.no_requirements")}</p>
      )}
      <dl className="dnv-product__dl">
        <dt>{t("product.details.formats")}</dt>
        <dd>{formats.map((format) => t(formatKey(format))).join(LIST_SEPARATOR)}</dd>
        <dt>{t("product.details.platforms")}</dt>
        <dd>{platforms.length > 0 ? platforms.map((os) => t(osKey(os))).join(LIST_SEPARATOR) : "—"}</dd>
        {detail.tags.length > 0 && (
          <>
            <dt>{t("product.details.tags")}</dt>
            <dd>{detail.tags.join(LIST_SEPARATOR)}</dd>
          </>
        )}
      </dl>
    </div>
  );
}

function Compatibility({ rows }: { rows: readonly PlatformSupport[] }) {
  const { t } = useI18n();
  if (rows.length === 0) return <p className="dnv-muted">{t("product.details.no_builds")}</p>;
  const columns: TableColumn<PlatformSupport>[] = [
    { key: "os", header: t("product.details.os"), render: (row) => t(osKey(row.os)) },
    { key: "arch", header: t("product.details.arch"), render: (row) => t(archKey(row.arch)) },
    { key: "min_os", header: t("product.details.min_os"), render: (row) => row.min_os ?? t("product.details.any_os") },
    {
      key: "version",
      header: t("product.details.version"),
      render: (row) => `${row.version} (${t(channelKey(row.channel))})`,
    },
    {
      key: "this_machine",
      header: t("product.details.this_machine"),
      render: (row) => (row.this_machine ? <Icon name="check" label={t("product.details.this_machine")} /> : null),
    },
  ];
  return (
    <DataTable
      caption={t("product.details.compatibility")}
      columns={columns}
      rows={rows}
      rowKey={(row) => `${row.os}-${row.arch}`}
    />
  );
}

function Changelog({ entries, onOpenLink }: { entries: readonly ChangelogEntry[]; onOpenLink: (url: string) => void }) {
  const { t, date } = useI18n();
  if (entries.length === 0) return <p className="dnv-muted">{t("product.details.no_changelog")}</p>;
  return (
    <ol className="dnv-product__changelog">
      {entries.map((entry, index) => (
        <li key={index}>
          <h3 className="dnv-product__release">
            {t("product.details.release", { version: entry.version })}
            <span className="dnv-muted">
              {LIST_SEPARATOR}
              {t(channelKey(entry.channel))}
              {LIST_SEPARATOR}
              {t("product.details.released", { date: date(entry.published_at) })}
            </span>
          </h3>
          {entry.notes !== null && <RichText doc={entry.notes} onOpenLink={onOpenLink} />}
        </li>
      ))}
    </ol>
  );
}

function RelatedList({
  title,
  items,
  productHref,
}: {
  title: string;
  items: readonly BundleItem[];
  productHref: (productId: string) => string;
}) {
  if (items.length === 0) return null;
  return (
    <section>
      <h2 className="dnv-product__related-title">{title}</h2>
      <ul>
        {items.map((item) => (
          <li key={item.product_id}>
            <a className="dnv-link" href={productHref(item.product_id)}>
              {item.title}
            </a>
          </li>
        ))}
      </ul>
    </section>
  );
}
