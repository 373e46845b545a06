/*
 * Turns a downloaded snapshot into checked catalog data and decides which releases a given subject
 * is offered. from_snapshot keeps only the products, releases and announcements that parse. It
 * accepts a release only for an accepted product and records staged rollouts under 100 percent by
 * product id and version text. releases_for then filters releases by a per-subject rollout bucket.
 * FixedCatalog serves one such data set with a status whose connection state can be switched for
 * simulation.
 */
#include "dunverra/cloud/catalog.hpp"

#include <limits>
#include <unordered_set>

#include "dunverra/core/select.hpp"

namespace dunverra_cloud::catalog {
namespace {

// A rollout percent at or above this offers the release to every subject, so such percents are not
// stored in rollouts.
constexpr std::uint8_t kEveryone = 100;

}  // namespace

std::pair<CatalogData, std::uint32_t> CatalogData::from_snapshot(
    const public_api::Snapshot& snapshot) {
  namespace manifest = dunverra_core::manifest;
  CatalogData data;
  std::uint64_t dropped = 0;

  for (const auto& value : snapshot.products) {
    if (auto product = manifest::product::product_from_value(value)) {
      data.products.push_back(std::move(*product));
    } else {
      ++dropped;
    }
  }
  // The views point into data.products, which gets no more elements after this point, so they stay
  // valid for the loop below.
  std::unordered_set<std::string_view> product_ids;
  for (const auto& product : data.products) product_ids.insert(product.product_id);

  for (const auto& entry : snapshot.releases) {
    auto release = manifest::release::release_manifest_from_value(entry.manifest);
    if (!release || !product_ids.contains(release->product_id)) {
      ++dropped;  // invalid, or a release of no accepted product
      continue;
    }
    const std::uint8_t percent = types::percent(entry.rollout_percent);
    if (percent < kEveryone) {
      data.rollouts[{release->product_id, release->version.to_string()}] = percent;
    }
    data.releases.push_back(std::move(*release));
  }

  for (const auto& value : snapshot.announcements) {
    if (auto announcement = manifest::announcement::announcement_from_value(value)) {
      data.announcements.push_back(std::move(*announcement));
    } else {
      ++dropped;
    }
  }
  // Clamped to the u32 maximum instead of wrapping when more entries are dropped than fit.
  const auto count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(dropped, std::numeric_limits<std::uint32_t>::max()));
  return {std::move(data), count};
}

std::vector<ReleaseManifest> CatalogData::releases_for(std::string_view subject) const {
  std::vector<ReleaseManifest> offered;
  for (const auto& release : releases) {
    std::string version = release.version.to_string();
    const auto staged = rollouts.find({release.product_id, version});
    const std::uint8_t percent = staged == rollouts.end() ? kEveryone : staged->second;
    // With percent 25, a subject whose bucket is 10 is offered the release and one whose bucket is
    // 40 is not.
    if (percent >= kEveryone ||
        dunverra_core::select::rollout_bucket(subject, release.product_id, version) < percent) {
      offered.push_back(release);
    }
  }
  return offered;
}

FixedCatalog::FixedCatalog(CatalogData data, CatalogOrigin origin)
    : data_(std::make_shared<const CatalogData>(std::move(data))) {
  status_.origin = origin;
  status_.connection = ConnectionState::online;
}

// Copies the status and shares the immutable data under the mutex, so a view never sees a status
// half-changed by simulate.
CatalogView FixedCatalog::view() const {
  std::lock_guard lock(mutex_);
  return CatalogView{status_, data_};
}

void FixedCatalog::simulate(bool offline, bool server_error) {
  std::lock_guard lock(mutex_);
  // Offline wins when both flags are set.
  status_.connection = offline        ? ConnectionState::offline
                       : server_error ? ConnectionState::server_error
                                      : ConnectionState::online;
}

}  // namespace dunverra_cloud::catalog
