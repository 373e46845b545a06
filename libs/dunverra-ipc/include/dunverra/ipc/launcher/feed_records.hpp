// Answer records of the catalog screens: product cards, the home feed, a
// catalog page, the product page with its compatibility, changelog and bundle
// rows, and announcements as the front end shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dunverra/core/manifest/announcement.hpp"
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/rich_text.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/json.hpp"

namespace dunverra_ipc::launcher {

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

void write_json(json::JsonWriter& w, const PlatformSupport& row);
void write_json(json::JsonWriter& w, const ChangelogEntry& entry);
void write_json(json::JsonWriter& w, const BundleItem& item);
void write_json(json::JsonWriter& w, const AnnouncementView& announcement);

}  // namespace dunverra_ipc::launcher

namespace dunverra_ipc::json {
// Rich text and announcement links keep the catalog model's own JSON forms.
void write_json(JsonWriter& w, const dunverra_core::rich_text::RichTextDoc& doc);
void write_json(JsonWriter& w, const dunverra_core::manifest::announcement::AnnouncementLink& link);
}  // namespace dunverra_ipc::json
