// The validated catalog the launcher works on, built from a cloud snapshot
// with the manifest readers (invalid entries dropped and counted), the
// rollout filter that decides which releases this installation is offered,
// and the interface through which the backend reads a catalog and its status.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dunverra/cloud/public_api.hpp"
#include "dunverra/cloud/types.hpp"
#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/manifest/announcement.hpp"
#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/manifest/release.hpp"

namespace dunverra_cloud::catalog {

using dunverra_core::manifest::announcement::Announcement;
using dunverra_core::manifest::product::Product;
using dunverra_core::manifest::release::ReleaseManifest;

// Immutable once built; shared read-only behind a reference count.
struct CatalogData {
  std::vector<Product> products;
  std::vector<ReleaseManifest> releases;
  std::vector<Announcement> announcements;
  // (product id, version text) -> 5 or 25; a release at 100 % has no entry.
  std::map<std::pair<std::string, std::string>, std::uint8_t> rollouts;

  // The accepted entries in snapshot order, and how many were dropped:
  // rejected products, rejected or orphaned releases, rejected announcements.
  static std::pair<CatalogData, std::uint32_t> from_snapshot(const public_api::Snapshot& snapshot);
  // Copies of the releases offered to the installation `subject`: those at
  // 100 %, and the staged ones whose rollout bucket is below their percent.
  std::vector<ReleaseManifest> releases_for(std::string_view subject) const;
};

enum class CatalogOrigin { live, cache, embedded };
enum class ConnectionState { online, offline, server_error, checking };

struct CatalogStatus {
  std::optional<CatalogOrigin> origin;  // none while there is no data at all
  ConnectionState connection = ConnectionState::checking;
  std::optional<std::string> fetched_at;  // last confirmed by the cloud, or the cache's save time
  std::optional<std::string> checked_at;  // when the last refresh ended
  std::optional<std::uint64_t> revision;
  std::optional<types::Environment> environment;
  std::optional<std::string> api_base;
  std::uint32_t dropped_items = 0;
  bool refreshing = false;
  friend bool operator==(const CatalogStatus&, const CatalogStatus&) = default;
};

struct CatalogView {
  CatalogStatus status;
  // The same object until new data is applied; a new object for every snapshot applied.
  std::shared_ptr<const CatalogData> data;
};

// A catalog as the backend sees it; safe for concurrent calls, never waits
// for the network.
class CatalogSource {
 public:
  virtual ~CatalogSource() = default;
  virtual CatalogView view() const = 0;
  // Ask for a fresh look at the cloud as soon as possible.
  virtual void request_refresh() = 0;
  // Behave as if the cloud were unreachable, or (when not offline) answered
  // with a server error, until called again with both false.
  virtual void simulate(bool offline, bool server_error) = 0;
};

// A catalog that never changes (the embedded demo catalog).
class FixedCatalog final : public CatalogSource {
 public:
  FixedCatalog(CatalogData data, CatalogOrigin origin);

  CatalogView view() const override;
  void request_refresh() override {}
  void simulate(bool offline, bool server_error) override;

 private:
  const std::shared_ptr<const CatalogData> data_;
  mutable std::mutex mutex_;  // guards status_
  CatalogStatus status_;
};

}  // namespace dunverra_cloud::catalog

template <>
struct dunverra_core::EnumTexts<dunverra_cloud::catalog::CatalogOrigin> {
  static constexpr std::array<std::string_view, 3> values{"live", "cache", "embedded"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_cloud::catalog::ConnectionState> {
  static constexpr std::array<std::string_view, 4> values{"online", "offline", "server_error",
                                                          "checking"};
};
