import { useEffect, useState } from "react";
import { launcherCommands } from "../bridge/commands";
import type { CatalogPage, CatalogQuery, CatalogSort, ProductCard } from "../bridge/records";
import { Button } from "../components/Button";
import { Cluster, FilterBar, Page, Stack } from "../components/layout";
import { EmptyState } from "../components/states";
import { ChipGroup, SearchField, SelectField } from "../controls/fields";
import { VirtualGrid } from "../controls/VirtualGrid";
import { categoryKey, formatKey, kindKey, osKey } from "../i18n/keys";
import { useI18n } from "../i18n/I18nProvider";
import { useLauncher } from "../store/LauncherProvider";
import { QueryView, useCommandQuery } from "../store/query";
import {
  ALL_CATEGORIES,
  CATALOG_SEARCH_EVENT,
  CATEGORY_OPTIONS,
  catalogMemory,
  categoryValue,
  FORMAT_OPTIONS,
  isNarrowed,
  KIND_OPTIONS,
  LICENSE_OPTIONS,
  OS_OPTIONS,
  resetFilters,
  SEARCH_DEBOUNCE_MS,
  splitFeatured,
  withCategory,
} from "./catalogFilters";
import { CardGridSkeleton, StoreProductCard } from "./ProductCardGrid";

const SORTS: readonly CatalogSort[] = ["newest", "title"];
const renderCard = (card: ProductCard) => <StoreProductCard card={card} />;

export function CatalogScreen() {
  const { t } = useI18n();
  const { version } = useLauncher();
  const [filters, setFilters] = useState<CatalogQuery>(() => catalogMemory.filters);
  const [text, setText] = useState(() => catalogMemory.text);

  useEffect(() => {
    catalogMemory.filters = filters;
    catalogMemory.text = text;
  }, [filters, text]);

  useEffect(() => {
    const onSearch = (event: Event) => setText(String((event as CustomEvent<unknown>).detail ?? ""));
    window.addEventListener(CATALOG_SEARCH_EVENT, onSearch);
    return () => window.removeEventListener(CATALOG_SEARCH_EVENT, onSearch);
  }, []);

  // The text goes to the query as typed: only the toolbar's quick search trims.
  useEffect(() => {
    const timer = window.setTimeout(
      () => setFilters((current) => (current.text === text ? current : { ...current, text })),
      SEARCH_DEBOUNCE_MS,
    );
    return () => window.clearTimeout(timer);
  }, [text]);

  const query = useCommandQuery(() => launcherCommands.getCatalog(filters), [filters, version]);
  const narrowed = isNarrowed(filters, text);
  const update = (changes: Partial<CatalogQuery>) => setFilters((current) => ({ ...current, ...changes }));
  const chips = (values: readonly string[], label: (value: string) => string) =>
    values.map((value) => ({ value, label: t(label(value)) }));

  return (
    <Page title={t("launcher.catalog.title")} description={t("launcher.catalog.description")}>
      <FilterBar
        label={t("launcher.catalog.filters")}
        search={
          <SearchField
            label={t("launcher.catalog.search")}
            placeholder={t("launcher.catalog.search_placeholder")}
            value={text}
            onChange={setText}
          />
        }
        controls={
          <>
            <SelectField
              label={t("launcher.catalog.filter_category")}
              value={categoryValue(filters)}
              options={[
                { value: ALL_CATEGORIES, label: t("launcher.catalog.category_all") },
                ...chips(CATEGORY_OPTIONS, categoryKey),
              ]}
              onChange={(value) => setFilters((current) => withCategory(current, value))}
            />
            <SelectField
              label={t("launcher.catalog.sort")}
              value={filters.sort}
              options={SORTS.map((sort) => ({ value: sort, label: t(`launcher.catalog.sort_${sort}`) }))}
              onChange={(value) => update({ sort: value as CatalogSort })}
            />
          </>
        }
        filters={
          <>
            <ChipGroup
              legend={t("launcher.catalog.filter_kind")}
              options={chips(KIND_OPTIONS, kindKey)}
              values={filters.kinds}
              onChange={(kinds) => update({ kinds: kinds as CatalogQuery["kinds"] })}
            />
            <ChipGroup
              legend={t("launcher.catalog.filter_format")}
              options={chips(FORMAT_OPTIONS, formatKey)}
              values={filters.formats}
              onChange={(formats) => update({ formats: formats as CatalogQuery["formats"] })}
            />
            <ChipGroup
              legend={t("launcher.catalog.filter_os")}
              options={chips(OS_OPTIONS, osKey)}
              values={filters.os}
              onChange={(os) => update({ os: os as CatalogQuery["os"] })}
            />
            <ChipGroup
              legend={t("launcher.catalog.filter_license")}
              options={chips(LICENSE_OPTIONS, (value) => `launcher.catalog.license_${value}`)}
              values={filters.license}
              onChange={(license) => update({ license: license as CatalogQuery["license"] })}
            />
          </>
        }
      />
      <QueryView query={query} skeleton={<CardGridSkeleton count={6} />}>
        {(page) => (
          <CatalogResults
            page={page}
            narrowed={narrowed}
            onReset={() => {
              setText("");
              setFilters(resetFilters);
            }}
          />
        )}
      </QueryView>
    </Page>
  );
}

function CatalogResults({ page, narrowed, onReset }: { page: CatalogPage; narrowed: boolean; onReset: () => void }) {
  const { t } = useI18n();
  const { featured, rest } = splitFeatured(page.items, narrowed);
  return (
    <Stack>
      <Cluster justify="between">
        <p className="dnv-muted" role="status">
          {t("launcher.catalog.results", { count: page.total })}
        </p>
        {narrowed && (
          <Button variant="ghost" size="sm" icon="close" onClick={onReset}>
            {t("launcher.catalog.reset")}
          </Button>
        )}
      </Cluster>
      {featured !== null && <StoreProductCard card={featured} wide />}
      {rest.length > 0 ? (
        <VirtualGrid
          items={rest}
          getKey={(card) => card.product_id}
          renderItem={renderCard}
          label={t("launcher.catalog.results_label")}
          overscan={1}
        />
      ) : (
        featured === null && (
          <EmptyState icon="search" title={t("launcher.catalog.empty_title")} description={t("launcher.catalog.empty_body")} />
        )
      )}
    </Stack>
  );
}
