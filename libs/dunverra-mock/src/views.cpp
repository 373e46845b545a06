/*
 * Turns catalog manifests into the view records the launcher shows: product cards, product detail
 * pages, per-platform compatibility rows, changelogs and announcement views. product_detail is the
 * widest path. It builds a card through product_card, which feeds the product, its releases and
 * the caller's ownership into the shared actions decision. It then adds the rich-text description,
 * compatibility, changelog, gallery and bundle relations. One links_allowed flag runs through
 * every path: when it is false, rich text loses its links, site URLs stay unset and external
 * announcement links are dropped.
 */
#include "dunverra/mock/views.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "dunverra/core/catalog.hpp"
#include "dunverra/core/select.hpp"

namespace dunverra_mock::views {
namespace {

namespace ipc = dunverra_ipc::launcher;
namespace rt = dunverra_core::rich_text;
using dunverra_core::actions::DownloadActivity;
using dunverra_core::manifest::product::Product;
using dunverra_core::manifest::release::Channel;
using dunverra_core::manifest::release::ReleaseManifest;

// References starting with this prefix are the only ones media_ref rewrites against a base, and
// the prefix itself stays in the resulting path.
constexpr std::string_view MEDIA_PREFIX = "media/";

// The engines' activity code as the actions decision takes it; a code they
// never report counts as no activity.
DownloadActivity download_activity(std::uint8_t code) {
  // A code no greater than failed's value is cast directly; a larger byte yields none instead of a
  // value outside the declared enumerators.
  if (code > static_cast<std::uint8_t>(DownloadActivity::failed)) return DownloadActivity::none;
  return static_cast<DownloadActivity>(code);
}

// The releases, newest version first; equal versions keep their order.
std::vector<const ReleaseManifest*> newest_first(Releases releases, bool allow_beta) {
  // Holds pointers into the caller's span, so the result is only usable while that storage lives.
  std::vector<const ReleaseManifest*> sorted;
  sorted.reserve(releases.size());
  for (const ReleaseManifest& release : releases) {
    // Beta releases are dropped unless allowed; every other channel always passes.
    if (allow_beta || release.channel != Channel::beta) sorted.push_back(&release);
  }
  // Stable sort with a strict descending comparison: versions 1.0.0, 1.2.0, 1.1.0 come out as
  // 1.2.0, 1.1.0, 1.0.0, and two releases that compare equal keep their input order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ReleaseManifest* a, const ReleaseManifest* b) {
                     return dunverra_core::version::compare(a->version, b->version) > 0;
                   });
  return sorted;
}

ipc::BundleItem bundle_item(const Product& product) {
  return {product.product_id, product.title};
}

}  // namespace

// Starts from the generic conversion of the item and replaces only its url. With base "cdn/" and
// reference "media/icon.png" the url becomes "cdn/media/icon.png". A reference such as
// "demo/icon.png", or any item when no base is set, keeps the url the generic conversion gave.
dunverra_ipc::common::MediaRef media_ref(const dunverra_core::manifest::product::MediaItem& item,
                                         const MediaBase& base) {
  auto media = dunverra_ipc::common::media_ref(item);
  if (base && item.reference.starts_with(MEDIA_PREFIX)) media.url = *base + item.reference;
  return media;
}

// Reports each operating system that some artifact of some release targets, once however many
// artifacts name it.
std::vector<dunverra_core::target::Os> platforms(Releases releases) {
  using dunverra_core::target::Os;
  bool windows = false;
  bool macos = false;
  for (const ReleaseManifest& release : releases) {
    for (const auto& artifact : release.artifacts) {
      (artifact.os == Os::windows ? windows : macos) = true;
    }
  }
  // The output order is fixed, windows before macos, whatever order the artifacts came in; no
  // artifacts give an empty list.
  std::vector<Os> result;
  if (windows) result.push_back(Os::windows);
  if (macos) result.push_back(Os::macos);
  return result;
}

// Rebuilds the list so that every link is replaced by its own content, spliced in at the link's
// place, while strong and emphasis nodes keep their wrapper and are cleaned inside. Example:
// [Strong[a, Link[b]], Link[c]] becomes [Strong[a, b], c]. Other inline kinds are moved across
// unchanged.
void unlink(rt::InlineList& inlines) {
  rt::InlineList result;
  result.reserve(inlines.size());
  for (rt::Inline& node : inlines) {
    if (auto* link = std::get_if<rt::Link>(&node.node)) {
      // The link's content is cleaned before it is spliced, so a link nested inside a link also
      // flattens.
      unlink(link->content);
      std::move(link->content.begin(), link->content.end(), std::back_inserter(result));
      continue;
    }
    if (auto* strong = std::get_if<rt::Strong>(&node.node)) unlink(strong->content);
    if (auto* emphasis = std::get_if<rt::Emphasis>(&node.node)) unlink(emphasis->content);
    result.push_back(std::move(node));
  }
  inlines = std::move(result);
}

// Parses the markup and, only when links are not allowed, strips links from paragraphs and from
// each list item; blocks of any other kind are returned as parsed.
rt::RichTextDoc rich(std::string_view text, bool links_allowed) {
  rt::RichTextDoc doc = rt::parse(text);
  if (links_allowed) return doc;
  for (rt::Block& block : doc.blocks) {
    if (auto* paragraph = std::get_if<rt::Paragraph>(&block.node)) {
      unlink(paragraph->content);
    } else if (auto* list = std::get_if<rt::List>(&block.node)) {
      for (rt::InlineList& item : list->items) unlink(item);
    }
  }
  return doc;
}

ipc::ProductCard product_card(const Product& product, Releases releases, const CardContext& context,
                              const Ownership& ownership) {
  // The actions decision sees a site page only when the product has a site URL and links are
  // allowed, so no action can lead to the web when they are not.
  const dunverra_core::actions::ProductActionInputs inputs{
      .product_id = product.product_id,
      .releases = releases,
      .installed = ownership.installed,
      .host = context.host,
      .activity = download_activity(ownership.activity),
      .entitlement = ownership.entitlement,
      .status = product.status,
      .kind = product.kind,
      .access = product.access,
      .site_page = product.site_url && context.links_allowed,
      .allow_beta = context.allow_beta,
      .offline = context.offline,
  };

  // listed_at and site_url start empty and are filled below only when their conditions hold.
  ipc::ProductCard card{
      .product_id = product.product_id,
      .title = product.title,
      .kind = product.kind,
      .category = product.category,
      .summary = product.summary,
      .formats = product.formats,
      .platforms = platforms(releases),
      .icon = media_ref(product.media.icon, context.media_base),
      .badges = dunverra_core::catalog::content_badges(product, releases, context.now),
      .actions = dunverra_core::actions::product_actions(inputs),
      .listed_at = std::nullopt,
      .site_url = std::nullopt,
  };
  if (product.listed_at) card.listed_at = product.listed_at->text();
  // Without links allowed the card has no site URL even when the product has one.
  if (context.links_allowed) card.site_url = product.site_url;
  return card;
}

// Builds one row per operating system and architecture pair. The product id comes from the first
// release, or is empty when there are none, and select_latest picks the artifact for this host.
// Releases are walked newest first and a pair already present is skipped, so each row reports the
// newest release shipping that pair. Example: 2.0.0 and 2.0.1 both shipping windows x64, macos
// arm64 and macos x64 give three rows, all for 2.0.1.
std::vector<ipc::PlatformSupport> compatibility(Releases releases, const CardContext& context) {
  const std::string_view product_id =
      releases.empty() ? std::string_view() : std::string_view(releases.front().product_id);
  const auto selected =
      dunverra_core::select::select_latest(releases, product_id, context.host, context.allow_beta);

  std::vector<ipc::PlatformSupport> rows;
  // The same allow_beta setting filters both the selection above and the rows.
  for (const ReleaseManifest* release : newest_first(releases, context.allow_beta)) {
    for (const auto& artifact : release->artifacts) {
      // Linear scan over the rows built so far; a pair repeated within one release is skipped the
      // same way.
      const bool taken = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
        return row.os == artifact.os && row.arch == artifact.arch;
      });
      if (taken) continue;
      // this_machine compares addresses: newest_first returns pointers into the same span
      // select_latest searched, so the selected artifact is recognised by identity, not by equal
      // content.
      rows.push_back({
          .os = artifact.os,
          .arch = artifact.arch,
          .min_os = artifact.min_os ? std::optional(artifact.min_os->text()) : std::nullopt,
          .version = release->version.to_string(),
          .channel = release->channel,
          .this_machine = selected && selected->artifact == &artifact,
      });
    }
  }
  return rows;
}

// Lists every release newest first, betas included whatever the context allows; a release without
// notes still gets an entry, with no notes.
std::vector<ipc::ChangelogEntry> changelog(Releases releases, bool links_allowed) {
  std::vector<ipc::ChangelogEntry> entries;
  for (const ReleaseManifest* release : newest_first(releases, /*allow_beta=*/true)) {
    ipc::ChangelogEntry entry{
        .version = release->version.to_string(),
        .channel = release->channel,
        .published_at = release->published_at,
        .notes = std::nullopt,
    };
    if (release->notes) entry.notes = rich(*release->notes, links_allowed);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Copies the announcement into its view, parsing the body as rich text and converting the optional
// image and end time.
ipc::AnnouncementView announcement_view(
    const dunverra_core::manifest::announcement::Announcement& announcement, const MediaBase& base,
    bool links_allowed) {
  using dunverra_core::manifest::announcement::ExternalLink;
  ipc::AnnouncementView view{
      .announcement_id = announcement.announcement_id,
      .kind = announcement.kind,
      .title = announcement.title,
      .body = rich(announcement.body, links_allowed),
      .product_id = announcement.product_id,
      .link = announcement.link,
      .image = std::nullopt,
      .featured = announcement.featured,
      .starts_at = announcement.starts_at.text(),
      .ends_at = std::nullopt,
  };
  // Product links stay: they lead inside the launcher, not to the web.
  if (view.link && !links_allowed && std::holds_alternative<ExternalLink>(view.link->target)) {
    // Only an external link is removed; a product link, or any link when links are allowed, stays.
    view.link.reset();
  }
  if (announcement.image) view.image = media_ref(*announcement.image, base);
  if (announcement.ends_at) view.ends_at = announcement.ends_at->text();
  return view;
}

// Composes the detail page from the card, the rich description, the compatibility rows and the
// changelog, then fills the gallery and the bundle relations by searching all_products.
ipc::ProductDetail product_detail(const Product& product, Releases releases,
                                  std::span<const Product> all_products, const CardContext& context,
                                  const Ownership& ownership,
                                  const dunverra_ipc::common::DataSource& source) {
  ipc::ProductDetail detail{
      .card = product_card(product, releases, context, ownership),
      .description = rich(product.description, context.links_allowed),
      .gallery = {},
      .requirements = product.requirements,
      .tags = product.tags,
      .compatibility = compatibility(releases, context),
      .changelog = changelog(releases, context.links_allowed),
      .bundle_items = {},
      .included_in = {},
      .source = source,
  };
  // Gallery order is kept, each item resolved against the same media base as the icon.
  for (const auto& item : product.media.gallery) {
    detail.gallery.push_back(media_ref(item, context.media_base));
  }
  // Bundle items follow the order the product lists them; an id with no matching product is left
  // out silently, and when several products share an id the first in all_products is used.
  for (const std::string& id : product.bundle_items) {
    const auto found = std::find_if(all_products.begin(), all_products.end(),
                                    [&](const Product& other) { return other.product_id == id; });
    if (found != all_products.end()) detail.bundle_items.push_back(bundle_item(*found));
  }
  // Collects every product that lists this one among its items, in all_products order; a bundle
  // that lists itself appears in its own included_in.
  for (const Product& other : all_products) {
    const auto& items = other.bundle_items;
    if (std::find(items.begin(), items.end(), product.product_id) != items.end()) {
      detail.included_in.push_back(bundle_item(other));
    }
  }
  return detail;
}

}  // namespace dunverra_mock::views
