import type { AnnouncementKind, AnnouncementView } from "../bridge/records";
import { Badge, type Tone } from "../components/Badge";
import { Button } from "../components/Button";
import type { IconName } from "../components/icons";
import { RichText } from "../controls/RichText";
import { announcementKindKey } from "../i18n/keys";
import { useI18n } from "../i18n/I18nProvider";

const KIND_LOOKS: Readonly<Record<AnnouncementKind, { icon: IconName; tone: Tone }>> = Object.freeze({
  news: { icon: "info", tone: "info" },
  new_product: { icon: "star", tone: "accent" },
  update: { icon: "update-circle", tone: "success" },
  maintenance: { icon: "settings", tone: "warning" },
});

export function AnnouncementKindBadge({ kind }: { kind: AnnouncementKind }) {
  const { t } = useI18n();
  const look = KIND_LOOKS[kind] ?? { icon: "info", tone: "neutral" };
  return (
    <Badge tone={look.tone} icon={look.icon}>
      {t(announcementKindKey(kind))}
    </Badge>
  );
}

export interface AnnouncementProps {
  announcement: AnnouncementView;
  productHref: (productId: string) => string;
  onOpenLink: (url: string) => void;
}

/** Where an announcement leads: a product page in the launcher, or an address in the browser. */
export function AnnouncementLinkAction({ announcement, productHref, onOpenLink }: AnnouncementProps) {
  const { t } = useI18n();
  const { link } = announcement;
  if (link === null) return null;
  if (link.kind === "product") {
    return (
      <a className="dnv-button dnv-button--secondary dnv-button--sm" href={productHref(link.product_id)}>
        <span className="dnv-button__label">{t("announcement.open_product")}</span>
      </a>
    );
  }
  return (
    <Button variant="ghost" size="sm" icon="external-link" onClick={() => onOpenLink(link.url)}>
      {t("announcement.open_link")}
    </Button>
  );
}

export function AnnouncementCard({ announcement, productHref, onOpenLink }: AnnouncementProps) {
  const { t, date } = useI18n();
  return (
    <article className="dnv-announcement">
      <div className="dnv-announcement__meta">
        <AnnouncementKindBadge kind={announcement.kind} />
        <span className="dnv-muted">{t("announcement.published", { date: date(announcement.starts_at) })}</span>
      </div>
      <h3 className="dnv-announcement__title">{announcement.title}</h3>
      <RichText doc={announcement.body} onOpenLink={onOpenLink} />
      <AnnouncementLinkAction announcement={announcement} productHref={productHref} onOpenLink={onOpenLink} />
    </article>
  );
}
