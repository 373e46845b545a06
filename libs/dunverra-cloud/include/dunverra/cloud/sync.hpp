// The live catalog: it starts from the snapshot cache file, then keeps the
// catalog current from the cloud API on its own thread. Each refresh asks for
// the snapshot with the entity tag of the data it has, writes a new snapshot
// to the cache file, validates it into new catalog data and swaps data and
// status under one lock; a bad answer never replaces the last good catalog.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "dunverra/cloud/cache.hpp"
#include "dunverra/cloud/catalog.hpp"
#include "dunverra/cloud/client.hpp"

namespace dunverra_cloud::sync {

// The thread's name ("dunverra-catalog-sync" does not fit Linux's 15 bytes).
inline constexpr std::string_view kThreadName = "dunverra-sync";

// Where snapshots come from: the cloud API client, or a test's stand-in.
class SnapshotFetcher {
 public:
  virtual ~SnapshotFetcher() = default;
  virtual std::string base() const = 0;
  // One request; an entity tag is sent as "if-none-match".
  virtual tl::expected<client::SnapshotFetch, client::FetchError> snapshot(
      std::optional<std::string> etag) = 0;
};

// The API client as a SnapshotFetcher.
std::unique_ptr<SnapshotFetcher> snapshot_fetcher(client::ApiClient client);

class CatalogSync final : public catalog::CatalogSource {
 public:
  // Reads the cache file at once; no network call and no thread yet.
  CatalogSync(std::unique_ptr<SnapshotFetcher> fetcher, cache::CatalogCache cache);

  // Starts the sync thread (refresh, then wait for a wake-up or the
  // interval, for ever); it keeps `sync` alive. When no thread can be
  // started, says so on standard error and returns.
  static void spawn(std::shared_ptr<CatalogSync> sync, std::chrono::milliseconds interval);

  catalog::CatalogView view() const override;
  void request_refresh() override;
  void simulate(bool offline, bool server_error) override;

 private:
  struct State {
    catalog::CatalogStatus status;
    std::optional<std::string> etag;  // of the current data; sent with the next request
    std::shared_ptr<const catalog::CatalogData> data;
    bool refresh_requested = true;
    bool simulated_offline = false;
    bool simulated_server_error = false;
  };

  // A snapshot validated into catalog data, ready to be swapped in.
  struct Validated {
    std::shared_ptr<const catalog::CatalogData> data;
    std::uint32_t dropped;
    std::uint64_t revision;
    types::Environment environment;
  };

  void run(std::chrono::milliseconds interval);
  void refresh();
  // Runs every manifest reader over the snapshot: done before taking the
  // lock, so that readers of the view never wait for it.
  static Validated validate(const public_api::Snapshot& snapshot);
  // Replaces data, entity tag, revision, environment, fetch time and dropped
  // count; the caller holds the lock and sets origin and connection.
  static void apply(State& state, Validated validated, std::optional<std::string> etag,
                    std::string fetched_at);

  const cache::CatalogCache cache_;
  const std::unique_ptr<SnapshotFetcher> fetcher_;  // used by the sync thread only
  mutable std::mutex mutex_;                        // guards state_
  std::condition_variable wake_;                    // wakes the sync thread
  State state_;
};

}  // namespace dunverra_cloud::sync
