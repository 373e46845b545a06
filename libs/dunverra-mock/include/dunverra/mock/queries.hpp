// The read queries behind the browsing screens: which products and
// announcements may be shown, in which order, and the answers of the home
// feed, the catalog, the library, a product page and the announcement list.
// They read the backend's state through a QueryContext that the backend fills
// for one call (after its tick and read gate) and keep nothing between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/core/actions.hpp"
#include "dunverra/core/manifest/announcement.hpp"
#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/core/time.hpp"
#include "dunverra/core/version.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/launcher/feed_records.hpp"
#include "dunverra/ipc/launcher/requests.hpp"
#include "dunverra/ipc/launcher/state_records.hpp"
#include "dunverra/mock/views.hpp"

namespace dunverra_mock::queries {

// The customer's right to one product and, when known, where it came from.
struct ProductEntitlement {
  dunverra_core::actions::Entitlement entitlement = dunverra_core::actions::Entitlement::signed_out;
  std::optional<dunverra_ipc::launcher::LicenseSource> license_source;
};

// What one query reads of the backend. The lists are views of the backend's
// own: nothing here copies the catalog. An empty lookup answers "nothing" (no
// releases, signed out, not installed, no download activity).
struct QueryContext {
  std::span<const dunverra_core::manifest::product::Product> products;  // in the backend's order
  // The releases of one product this installation is offered; empty when none.
  std::function<views::Releases(std::string_view product_id)> releases_of;
  std::span<const dunverra_core::manifest::announcement::Announcement> announcements;
  dunverra_core::time::UtcTimestamp now;
  dunverra_core::target::HostTarget host;  // taken once for the whole call
  bool allow_beta = false;                 // the channel setting is "beta"
  bool offline = false;        // the offline switch, or the catalog connection is offline
  bool links_allowed = false;  // false only when no account can be used
  views::MediaBase media_base;
  std::optional<std::string> session_name;  // present while someone is signed in
  dunverra_ipc::common::DataSource source;  // attached to feeds, pages and details
  std::function<ProductEntitlement(std::string_view product_id)> entitlement_of;
  std::function<std::optional<dunverra_core::version::Version>(std::string_view product_id)>
      installed_version_of;
  // 0 none, 1 queued, 2 downloading, 3 paused, 4 verifying, 5 installing, 6 failed.
  std::function<std::uint8_t(std::string_view product_id)> activity_of;
};

// Published and archived products; drafts, scheduled and hidden ones never show.
bool listed(const dunverra_core::manifest::product::Product& product);

// The announcements that may be shown now, highest priority first, then the
// latest start; ties keep the list's order.
std::vector<const dunverra_core::manifest::announcement::Announcement*> visible_announcements(
    const QueryContext& context);

// The product's card with its actions for the context's host.
dunverra_ipc::launcher::ProductCard card(const QueryContext& context,
                                         const dunverra_core::manifest::product::Product& product);

// The search text as the catalog matches it: Unicode white space trimmed from
// both ends, then the full Unicode lower-case mapping of the whole text.
std::string search_needle(std::string_view text);

dunverra_ipc::launcher::HomeFeed home(const QueryContext& context);
dunverra_ipc::launcher::CatalogPage catalog(const QueryContext& context,
                                            const dunverra_ipc::launcher::CatalogQuery& query);
// `session` is asked after the items are chosen: it may synchronise the
// account, and the items reflect the session as it stood before that.
dunverra_ipc::launcher::Library library(
    const QueryContext& context, const std::function<dunverra_ipc::launcher::Session()>& session);
// "not_found" (not retryable) unless a listed product has exactly this id.
tl::expected<dunverra_ipc::launcher::ProductDetail, dunverra_ipc::common::IpcError> product(
    const QueryContext& context, std::string_view product_id);
std::vector<dunverra_ipc::launcher::AnnouncementView> announcements(const QueryContext& context);

}  // namespace dunverra_mock::queries
