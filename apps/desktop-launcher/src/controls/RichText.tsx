import type { MouseEvent, ReactNode } from "react";
import { Icon } from "../components/Icon";
import { useI18n } from "../i18n/I18nProvider";

export type RichInline =
  | { type: "text"; text: string }
  | { type: "strong"; content: RichInline[] }
  | { type: "emphasis"; content: RichInline[] }
  | { type: "link"; href: string; content: RichInline[] }
  | { type: "line_break" };

export type RichBlock =
  | { type: "paragraph"; content: RichInline[] }
  | { type: "list"; ordered: boolean; items: RichInline[][] };

export interface RichTextDoc {
  blocks: RichBlock[];
}

export function ExternalLink({
  href,
  children,
  onOpenLink,
}: {
  href: string;
  children?: ReactNode;
  onOpenLink: (url: string) => void;
}) {
  const { t } = useI18n();
  if (!href.startsWith("https://")) return <>{children}</>;
  // The web view never navigates away: the address goes to the system browser.
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    onOpenLink(href);
  };
  return (
    <a className="dnv-link" href={href} rel="noopener noreferrer" onClick={open} onAuxClick={open}>
      {children}
      <Icon name="external-link" size="sm" />
      <span className="dnv-visually-hidden">{t("ui.link.external")}</span>
    </a>
  );
}

function Inlines({ content, onOpenLink }: { content: readonly RichInline[]; onOpenLink: (url: string) => void }) {
  return (
    <>
      {content.map((inline, index) => (
        <Inline key={index} inline={inline} onOpenLink={onOpenLink} />
      ))}
    </>
  );
}

// Text is always rendered as text: nothing from the document is parsed as markup.
function Inline({ inline, onOpenLink }: { inline: RichInline; onOpenLink: (url: string) => void }) {
  switch (inline.type) {
    case "text":
      return <>{inline.text}</>;
    case "strong":
      return (
        <strong>
          <Inlines content={inline.content} onOpenLink={onOpenLink} />
        </strong>
      );
    case "emphasis":
      return (
        <em>
          <Inlines content={inline.content} onOpenLink={onOpenLink} />
        </em>
      );
    case "link":
      return (
        <ExternalLink href={inline.href} onOpenLink={onOpenLink}>
          <Inlines content={inline.content} onOpenLink={onOpenLink} />
        </ExternalLink>
      );
    case "line_break":
      return <br />;
    default:
      return null;
  }
}

export function RichText({ doc, onOpenLink }: { doc: RichTextDoc; onOpenLink: (url: string) => void }) {
  return (
    <div className="dnv-rich-text">
      {doc.blocks.map((block, index) => {
        if (block.type === "paragraph") {
          return (
            <p key={index}>
              <Inlines content={block.content} onOpenLink={onOpenLink} />
            </p>
          );
        }
        const List = block.ordered ? "ol" : "ul";
        return (
          <List key={index}>
            {block.items.map((item, itemIndex) => (
              <li key={itemIndex}>
                <Inlines content={item} onOpenLink={onOpenLink} />
              </li>
            ))}
          </List>
        );
      })}
    </div>
  );
}
