// What each catalog record says to the front end: pure functions from the
// catalog's domain records and a little backend context to the answer records
// of the command contract. The queries choose which records to show and in
// which order; these functions only build them, and cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dunverra/core/actions.hpp"
#include "dunverra/core/manifest/announcement.hpp"
#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/rich_text.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/core/time.hpp"
#include "dunverra/core/version.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/launcher/feed_records.hpp"

namespace dunverra_mock::views {

using Releases = std::span<const dunverra_core::manifest::release::ReleaseManifest>;
using MediaBase = std::optional<std::string>;

// The backend's context for cards, product pages and compatibility tables.
struct CardContext {
  MediaBase media_base;  // prefix of image URLs; absent: no image gets one
  dunverra_core::target::HostTarget host;
  dunverra_core::time::UtcTimestamp now;
  bool allow_beta = false;     // the channel setting is "beta"
  bool offline = false;        // the catalog cannot be reached
  bool links_allowed = false;  // links to the web may be shown
};

// The customer's relation to one product.
struct Ownership {
  std::optional<dunverra_core::version::Version> installed;
  // 0 none, 1 queued, 2 downloading, 3 paused, 4 verifying, 5 installing,
  // 6 failed, as the downloads engines report it.
  std::uint8_t activity = 0;
  dunverra_core::actions::Entitlement entitlement = dunverra_core::actions::Entitlement::signed_out;
};

// A URL (the base then the reference, unchanged) only for a reference under
// "media/" and a present base.
dunverra_ipc::common::MediaRef media_ref(const dunverra_core::manifest::product::MediaItem& item,
                                         const MediaBase& base);

// "windows" when any artifact targets Windows, then "macos" likewise.
std::vector<dunverra_core::target::Os> platforms(Releases releases);

// Replaces each link by its own text, at every depth.
void unlink(dunverra_core::rich_text::InlineList& inlines);
// The parsed mark-up, without links unless they are allowed.
dunverra_core::rich_text::RichTextDoc rich(std::string_view text, bool links_allowed);

dunverra_ipc::launcher::ProductCard product_card(
    const dunverra_core::manifest::product::Product& product, Releases releases,
    const CardContext& context, const Ownership& ownership);

// One row per (os, arch) pair, from the newest release (beta ones only when
// allowed) that has it; `this_machine` marks the artifact selected for the host.
std::vector<dunverra_ipc::launcher::PlatformSupport> compatibility(Releases releases,
                                                                   const CardContext& context);

// Every release of either channel, newest version first.
std::vector<dunverra_ipc::launcher::ChangelogEntry> changelog(Releases releases,
                                                              bool links_allowed);

dunverra_ipc::launcher::AnnouncementView announcement_view(
    const dunverra_core::manifest::announcement::Announcement& announcement, const MediaBase& base,
    bool links_allowed);

// Bundle items and "included in" entries are looked up in `all_products`,
// which holds unlisted products too.
dunverra_ipc::launcher::ProductDetail product_detail(
    const dunverra_core::manifest::product::Product& product, Releases releases,
    std::span<const dunverra_core::manifest::product::Product> all_products,
    const CardContext& context, const Ownership& ownership,
    const dunverra_ipc::common::DataSource& source);

}  // namespace dunverra_mock::views
