import { useState } from "react";
import { launcherCommands } from "../bridge/commands";
import type { LibraryItem, LibraryState, Session } from "../bridge/records";
import { Button, CardGrid, Cluster, EmptyState, FilterBar, Notice, Page, Section } from "../components";
import { ChipGroup, SearchField } from "../controls";
import { useI18n, type Translator } from "../i18n";
import { ProductCardView } from "../product";
import { navigate, productHref } from "../router";
import { QueryView, useCommandQuery, useLauncher } from "../store";
import { CardGridSkeleton } from "./ProductCardGrid";

export type LibraryGroupId = "updates" | "attention" | "installed" | "ready" | "not_compatible" | "other";

/** The library's groups in display order; every library state belongs to exactly one. */
export const LIBRARY_GROUPS: readonly { id: LibraryGroupId; states: readonly LibraryState[] }[] = Object.freeze([
  { id: "updates", states: ["updatable"] },
  { id: "attention", states: ["revoked", "pending_verification"] },
  { id: "installed", states: ["installed"] },
  { id: "ready", states: ["owned"] },
  { id: "not_compatible", states: ["not_compatible"] },
  { id: "other", states: ["ownership_unknown", "not_owned", "unavailable"] },
]);

export interface LibraryGroup {
  id: LibraryGroupId;
  items: LibraryItem[];
}

/** The groups that have items, each with its items in the answer's order. */
export function groupLibrary(items: readonly LibraryItem[]): LibraryGroup[] {
  return LIBRARY_GROUPS.map(({ id, states }) => ({
    id,
    items: items.filter((item) => states.includes(item.card.actions.state)),
  })).filter((group) => group.items.length > 0);
}

export function matchesLibrarySearch(item: LibraryItem, text: string): boolean {
  const wanted = text.trim().toLowerCase();
  if (wanted === "") return true;
  return item.card.title.toLowerCase().includes(wanted) || item.card.summary.toLowerCase().includes(wanted);
}

/** The groups shown for a selection (none selected shows all) and a search, without the emptied ones. */
export function visibleLibraryGroups(
  groups: readonly LibraryGroup[],
  selected: readonly string[],
  text: string,
): LibraryGroup[] {
  return groups
    .filter((group) => selected.length === 0 || selected.includes(group.id))
    .map((group) => ({ id: group.id, items: group.items.filter((item) => matchesLibrarySearch(item, text)) }))
    .filter((group) => group.items.length > 0);
}

/** The versions and the licence source of a library item, as one line. */
export function libraryItemExtra(item: LibraryItem, t: Translator["t"]): string {
  const { installed_version, available_version } = item.card.actions;
  const parts: string[] = [];
  if (installed_version !== null) parts.push(t("product.details.installed_version", { version: installed_version }));
  if (available_version !== null && available_version !== installed_version)
    parts.push(t("product.details.available_version", { version: available_version }));
  if (item.license_source !== null) parts.push(t(`launcher.library.source_${item.license_source}`));
  return parts.join(" · ");
}

export function LibraryItemCard({ item }: { item: LibraryItem }) {
  const { t } = useI18n();
  const { busyProduct, runCommand } = useLauncher();
  const extra = libraryItemExtra(item, t);
  return (
    <ProductCardView
      card={item.card}
      href={productHref(item.card.product_id)}
      busy={busyProduct === item.card.product_id}
      onCommand={(action) => void runCommand(item.card, action)}
      extra={extra === "" ? undefined : extra}
      detailed
      wide
    />
  );
}

export function LibraryBrowser({ items }: { items: readonly LibraryItem[] }) {
  const { t } = useI18n();
  const [text, setText] = useState("");
  const [selected, setSelected] = useState<string[]>([]);
  const groups = groupLibrary(items);
  const visible = visibleLibraryGroups(groups, selected, text);
  const results = visible.reduce((sum, group) => sum + group.items.length, 0);
  const groupTitle = (id: LibraryGroupId) => t(`launcher.library.group_${id}`);

  return (
    <>
      <FilterBar
        label={t("launcher.library.filters")}
        search={
          <SearchField
            label={t("launcher.library.search")}
            placeholder={t("launcher.library.search_placeholder")}
            value={text}
            onChange={setText}
          />
        }
        filters={
          <ChipGroup
            legend={t("launcher.library.filters")}
            options={groups.map((group) => ({
              value: group.id,
              label: t("launcher.library.filter_count", { label: groupTitle(group.id), count: group.items.length }),
            }))}
            values={selected}
            onChange={setSelected}
          />
        }
      />
      <Cluster justify="between">
        <p className="dnv-muted" role="status">
          {t("launcher.library.results", { count: results })}
        </p>
        {(text !== "" || selected.length > 0) && (
          <Button
            variant="ghost"
            size="sm"
            icon="close"
            onClick={() => {
              setText("");
              setSelected([]);
            }}
          >
            {t("launcher.library.reset")}
          </Button>
        )}
      </Cluster>
      {visible.length === 0 ? (
        <EmptyState
          icon="search"
          title={t("launcher.library.no_match_title")}
          description={t("launcher.library.no_match_body")}
        />
      ) : (
        visible.map((group) => (
          <Section key={group.id} title={`${groupTitle(group.id)} (${group.items.length})`}>
            <CardGrid wide>
              {group.items.map((item) => (
                <LibraryItemCard key={item.card.product_id} item={item} />
              ))}
            </CardGrid>
          </Section>
        ))
      )}
    </>
  );
}

function SessionNotice({ session }: { session: Session | null }) {
  const { t } = useI18n();
  if (session === null || session.state === "signed_in") return null;
  if (session.state === "unavailable") {
    return (
      <Notice tone="info" icon="user" title={t("launcher.library.unavailable_title")}>
        {t("launcher.library.unavailable_body")}
      </Notice>
    );
  }
  const expired = session.state === "expired";
  return (
    <Notice
      tone={expired ? "warning" : "info"}
      icon={expired ? "clock" : "user"}
      title={t(expired ? "launcher.library.expired_title" : "launcher.library.signed_out_title")}
      action={
        <Button variant="primary" icon="sign-in" onClick={() => navigate({ name: "account" })}>
          {t(expired ? "launcher.account.sign_in_again" : "launcher.home.sign_in")}
        </Button>
      }
    >
      {t("launcher.library.signed_out_body")}
    </Notice>
  );
}

export function LibraryScreen() {
  const { t } = useI18n();
  const { version, session } = useLauncher();
  const library = useCommandQuery(() => launcherCommands.getLibrary(), [version]);
  return (
    <Page title={t("launcher.library.title")} description={t("launcher.library.description")}>
      <SessionNotice session={session} />
      <QueryView query={library} skeleton={<CardGridSkeleton count={3} />}>
        {(answer) =>
          answer.items.length === 0 ? (
            <EmptyState
              icon="library"
              title={t("launcher.library.empty_title")}
              description={t("launcher.library.empty_body")}
              action={
                <Button variant="primary" icon="grid" onClick={() => navigate({ name: "catalog" })}>
                  {t("launcher.library.to_catalog")}
                </Button>
              }
            />
          ) : (
            <LibraryBrowser items={answer.items} />
          )
        }
      </QueryView>
    </Page>
  );
}
