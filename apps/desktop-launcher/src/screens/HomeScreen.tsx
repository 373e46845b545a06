import { memo } from "react";
import type { HomeFeed, Session } from "../bridge/records";
import { launcherCommands } from "../bridge/commands";
import { Button } from "../components/Button";
import { CardGrid, Page, Section, Stack } from "../components/layout";
import { EmptyState, Skeleton } from "../components/states";
import { useI18n } from "../i18n/I18nProvider";
import { ProductTileList } from "../product/ProductCardView";
import { navigate, productHref, routeHref } from "../router/routes";
import { useLauncher } from "../store/LauncherProvider";
import { earlyStart, unclaimed } from "../store/earlyStart";
import { QueryView, useCommandQuery } from "../store/query";
import { AnnouncementCard } from "./announcements";
import { HeroCarousel } from "./HeroCarousel";
import { CardGridSkeleton, ProductCardGrid } from "./ProductCardGrid";

export function HomeScreen() {
  const { t } = useI18n();
  const { version, session, openLink } = useLauncher();
  // The feed the page's start asked for stands for the first read, while nothing has changed since.
  const query = useCommandQuery(() => launcherCommands.getHome(), [version], version === 0 ? unclaimed(earlyStart()?.home) : null);
  return (
    <Page title={t("launcher.home.title")}>
      <QueryView
        query={query}
        skeleton={
          <Stack gap="lg">
            <Skeleton variant="block" />
            <CardGridSkeleton count={3} />
          </Stack>
        }
      >
        {(feed) => <HomeSections feed={feed} session={session} openLink={openLink} />}
      </QueryView>
    </Page>
  );
}

// Memoised: the store changes on every poll of a running download, the feed does not.
const HomeSections = memo(function HomeSections({
  feed,
  session,
  openLink,
}: {
  feed: HomeFeed;
  session: Session | null;
  openLink: (url: string) => void;
}) {
  const { t } = useI18n();
  return (
    <>
      {feed.hero.length > 0 && <HeroCarousel slides={feed.hero} productHref={productHref} onOpenLink={openLink} />}
      <YourProducts feed={feed} session={session} />
      <Section title={t("launcher.home.updates")}>
        <ProductCardGrid cards={feed.updates} empty="launcher.home.updates_empty" />
      </Section>
      <Section
        title={t("launcher.home.news")}
        actions={
          <a className="dnv-link" href={routeHref({ name: "catalog" })}>
            {t("launcher.home.to_catalog")}
          </a>
        }
      >
        <ProductCardGrid cards={feed.news} empty="launcher.home.news_empty" feature />
      </Section>
      <Section title={t("launcher.home.new_plugins")}>
        <ProductCardGrid cards={feed.new_plugins} empty="launcher.home.new_plugins_empty" />
      </Section>
      <Section title={t("launcher.home.announcements")}>
        {feed.announcements.length > 0 ? (
          <CardGrid>
            {feed.announcements.map((announcement) => (
              <AnnouncementCard
                key={announcement.announcement_id}
                announcement={announcement}
                productHref={productHref}
                onOpenLink={openLink}
              />
            ))}
          </CardGrid>
        ) : (
          <p className="dnv-muted">{t("launcher.home.announcements_empty")}</p>
        )}
      </Section>
    </>
  );
});

/** The customer's own products; the session comes from the store, and an unknown one reads as signed out. */
function YourProducts({ feed, session }: { feed: HomeFeed; session: Session | null }) {
  const { t } = useI18n();
  const state = session?.state;
  const title = t("launcher.home.your_products");
  if (state === "signed_in") {
    return (
      <Section
        title={title}
        actions={
          <a className="dnv-link" href={routeHref({ name: "library" })}>
            {t("launcher.home.to_library")}
          </a>
        }
      >
        {feed.your_products.length > 0 ? (
          <ProductTileList cards={feed.your_products} productHref={productHref} />
        ) : (
          <p className="dnv-muted">{t("launcher.home.your_products_empty")}</p>
        )}
      </Section>
    );
  }
  const expired = state === "expired";
  const unavailable = state === "unavailable";
  const message = unavailable
    ? "launcher.home.your_products_unavailable"
    : expired
      ? "launcher.home.your_products_expired"
      : "launcher.home.your_products_signed_out";
  return (
    <Section title={title}>
      <EmptyState
        icon={expired ? "clock" : "user"}
        title={t(message)}
        action={
          unavailable ? undefined : (
            <Button variant="primary" icon="sign-in" onClick={() => navigate({ name: "account" })}>
              {t(expired ? "launcher.account.sign_in_again" : "launcher.home.sign_in")}
            </Button>
          )
        }
      />
    </Section>
  );
}
