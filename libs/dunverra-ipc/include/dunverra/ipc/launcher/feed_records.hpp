// Answer records of the catalog screens: product cards, the home feed, a
// catalog page, the product page with its compatibility, changelog and bundle
// rows, and announcements as the front end shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dunverra/core/actions.hpp"
#include "dunverra/core/catalog.hpp"
#include "dunverra/core/manifest/announcement.hpp"
#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/rich_text.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/json.hpp"

namespace dunverra_ipc::launcher {

// One product as a card, everywhere a product is listed. Copies are deep.
struct ProductCard {
  std::string product_id;
  std::string title;
  dunverra_core::manifest::product::ProductKind kind;
  dunverra_core::manifest::product::Category category;
  std::string summary;
  std::vector<dunverra_core::manifest::product::Format> formats;
  std::vector<dunverra_core::target::Os> platforms;
  common::MediaRef icon;
  std::vector<dunverra_core::catalog::ContentBadge> badges;
  dunverra_core::actions::ProductActions actions;
  std::optional<std::string> listed_at;  // timestamp text
  std::optional<std::string> site_url;
  bool operator==(const ProductCard&) const = default;
};

// One row of the product page's compatibility table.
struct PlatformSupport {
  dunverra_core::target::Os os = dunverra_core::target::Os::macos;
  dunverra_core::target::Arch arch = dunverra_core::target::Arch::arm64;
  std::optional<std::string> min_os;
  std::string version;
  dunverra_core::manifest::release::Channel channel =
      dunverra_core::manifest::release::Channel::stable;
  bool this_machine = false;
  bool operator==(const PlatformSupport&) const = default;
};

struct ChangelogEntry {
  std::string version;
  dunverra_core::manifest::release::Channel channel =
      dunverra_core::manifest::release::Channel::stable;
  std::string published_at;  // timestamp text
  std::optional<dunverra_core::rich_text::RichTextDoc> notes;
};

// A link between a bundle and a product.
struct BundleItem {
  std::string product_id;
  std::string title;
  bool operator==(const BundleItem&) const = default;
};

// An announcement as the front end shows it.
struct AnnouncementView {
  std::string announcement_id;
  dunverra_core::manifest::announcement::AnnouncementKind kind =
      dunverra_core::manifest::announcement::AnnouncementKind::news;
  std::string title;
  dunverra_core::rich_text::RichTextDoc body;
  std::optional<std::string> product_id;
  std::optional<dunverra_core::manifest::announcement::AnnouncementLink> link;
  std::optional<common::MediaRef> image;
  bool featured = false;
  std::string starts_at;               // timestamp text
  std::optional<std::string> ends_at;  // empty: no end
};

struct HomeFeed {
  std::vector<AnnouncementView> hero;
  std::vector<ProductCard> news;
  std::vector<ProductCard> new_plugins;
  std::vector<ProductCard> updates;
  std::vector<ProductCard> your_products;
  std::vector<AnnouncementView> announcements;
  common::DataSource source;
};

struct CatalogPage {
  std::vector<ProductCard> items;
  std::uint32_t total = 0;  // matching products
  common::DataSource source;
  bool operator==(const CatalogPage&) const = default;
};

struct ProductDetail {
  ProductCard card;
  dunverra_core::rich_text::RichTextDoc description;
  std::vector<common::MediaRef> gallery;
  std::vector<std::string> requirements;
  std::vector<std::string> tags;
  std::vector<PlatformSupport> compatibility;
  std::vector<ChangelogEntry> changelog;
  std::vector<BundleItem> bundle_items;
  std::vector<BundleItem> included_in;
  common::DataSource source;
};

void write_json(json::JsonWriter& w, const ProductCard& card);
void write_json(json::JsonWriter& w, const HomeFeed& feed);
void write_json(json::JsonWriter& w, const CatalogPage& page);
void write_json(json::JsonWriter& w, const ProductDetail& detail);
void write_json(json::JsonWriter& w, const PlatformSupport& row);
void write_json(json::JsonWriter& w, const ChangelogEntry& entry);
void write_json(json::JsonWriter& w, const BundleItem& item);
void write_json(json::JsonWriter& w, const AnnouncementView& announcement);

}  // namespace dunverra_ipc::launcher

namespace dunverra_ipc::json {
// Product actions, rich text and announcement links keep the catalog model's
// own JSON forms.
void write_json(JsonWriter& w, const dunverra_core::actions::ProductActions& actions);
void write_json(JsonWriter& w, const dunverra_core::rich_text::RichTextDoc& doc);
void write_json(JsonWriter& w, const dunverra_core::manifest::announcement::AnnouncementLink& link);
}  // namespace dunverra_ipc::json
