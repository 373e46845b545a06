/*
 * Keeps an in-memory catalog and its status fresh by fetching snapshots from the cloud on a
 * background thread. CatalogSync starts from an empty catalog, or from the cached snapshot for the
 * fetcher's base, then spawn runs refresh in a loop. Each refresh reads the etag and the
 * simulation switches under the mutex, fetches, stores and validates without it, then relocks to
 * publish the data and the status. view hands readers a copy of the status plus a shared pointer
 * to immutable data. request_refresh and simulate set a flag and wake the loop early.
 */
#include "dunverra/cloud/sync.hpp"

#include <pthread.h>

#include <iostream>
#include <system_error>
#include <thread>

#include "dunverra/core/time.hpp"
#include "support.hpp"

namespace dunverra_cloud::sync {
namespace {

using catalog::CatalogOrigin;
using catalog::ConnectionState;
using client::FetchError;

// Adapts an ApiClient to the SnapshotFetcher interface by forwarding base and snapshot to it.
class ApiSnapshotFetcher final : public SnapshotFetcher {
 public:
  explicit ApiSnapshotFetcher(client::ApiClient client) : client_(std::move(client)) {}
  std::string base() const override { return client_.base(); }
  tl::expected<client::SnapshotFetch, FetchError> snapshot(
      std::optional<std::string> etag) override {
    return client_.snapshot(std::move(etag));
  }

 private:
  client::ApiClient client_;
};

// The system clock in whole seconds as a UTC timestamp text; 0 before 1970.
std::string now_text() {
  const auto seconds = static_cast<std::int64_t>(support::unix_now());
  return dunverra_core::time::UtcTimestamp::from_unix_seconds(seconds).text();
}

}  // namespace

std::unique_ptr<SnapshotFetcher> snapshot_fetcher(client::ApiClient client) {
  return std::make_unique<ApiSnapshotFetcher>(std::move(client));
}

CatalogSync::CatalogSync(std::unique_ptr<SnapshotFetcher> fetcher, cache::CatalogCache cache)
    : cache_(std::move(cache)), fetcher_(std::move(fetcher)) {
  // The data pointer starts as an empty catalog and is only ever replaced by apply with a fresh
  // one, so view never hands out null.
  state_.data = std::make_shared<const catalog::CatalogData>();
  state_.status.connection = ConnectionState::checking;
  // The status reads "checking" and "refreshing" until the first refresh finishes.
  state_.status.refreshing = true;
  state_.status.api_base = fetcher_->base();
  // The cache is keyed by the API base, the same key refresh stores under. Loading the cached etag
  // lets the first request come back as not modified.
  if (auto cached = cache_.load(*state_.status.api_base)) {
    apply(state_, validate(cached->snapshot), std::move(cached->etag), std::move(cached->saved_at));
    state_.status.origin = CatalogOrigin::cache;
  }
}

// The thread holds its own shared pointer, so the object outlives every caller. If the thread
// cannot be created, the failure is only logged, and the status stays at "checking" and
// "refreshing".
void CatalogSync::spawn(std::shared_ptr<CatalogSync> sync, std::chrono::milliseconds interval) {
  try {
    std::thread([sync, interval] {
      pthread_setname_np(pthread_self(), std::string(kThreadName).c_str());
      sync->run(interval);
    }).detach();  // runs until the process ends
  } catch (const std::system_error& error) {
    std::cerr << "[dunverra] catalog sync not started: " << error.what() << std::endl;
  }
}

catalog::CatalogView CatalogSync::view() const {
  std::lock_guard lock(mutex_);
  // The status is copied under the lock, while the catalog data is shared; it is immutable, so
  // readers use it without the lock.
  return catalog::CatalogView{state_.status, state_.data};
}

void CatalogSync::request_refresh() {
  std::lock_guard lock(mutex_);
  // The flag is the wait predicate, so a request made while a refresh is running is not lost: the
  // next wait returns at once.
  state_.refresh_requested = true;
  state_.status.refreshing = true;
  wake_.notify_all();
}

void CatalogSync::simulate(bool offline, bool server_error) {
  std::lock_guard lock(mutex_);
  state_.simulated_offline = offline;
  state_.simulated_server_error = server_error;
  // Setting the flag makes the new switches take effect on the next pass of the loop instead of
  // after the interval.
  state_.refresh_requested = true;
  wake_.notify_all();
}

void CatalogSync::run(std::chrono::milliseconds interval) {
  for (;;) {
    refresh();
    std::unique_lock lock(mutex_);
    // The interval runs from the end of one refresh to the start of the next.
    const auto deadline = std::chrono::steady_clock::now() + interval;
    // Returns at the deadline or when refresh_requested is set. Spurious wakeups re-check the
    // predicate, and refresh clears the flag.
    wake_.wait_until(lock, deadline, [this] { return state_.refresh_requested; });
  }
}

void CatalogSync::refresh() {
  std::optional<std::string> etag;
  bool offline;
  bool server_error;
  {
    std::lock_guard lock(mutex_);
    state_.status.refreshing = true;
    // Cleared before fetching, so a request arriving during this fetch triggers another round.
    state_.refresh_requested = false;
    // The etag from the last applied snapshot makes the request conditional.
    etag = state_.etag;
    offline = state_.simulated_offline;
    server_error = state_.simulated_server_error;
  }

  // The network, the cache file and the validation, without the lock.
  // With a development switch on, no request is made.
  tl::expected<client::SnapshotFetch, FetchError> outcome =
      offline        ? tl::make_unexpected(FetchError::network("simulated"))
      : server_error ? tl::make_unexpected(FetchError::status(503))
                     : fetcher_->snapshot(std::move(etag));
  const std::string now = now_text();
  // Only the Fetched alternative carries a new snapshot; any other successful outcome is treated
  // below as "not modified".
  auto* fetched = outcome ? std::get_if<client::Fetched>(&*outcome) : nullptr;
  std::optional<Validated> validated;
  if (fetched != nullptr) {
    // A failed cache write is only logged; the fetched data is still validated and applied.
    if (auto stored = cache_.store(fetcher_->base(), *fetched->snapshot, fetched->etag, now);
        !stored) {
      std::cerr << "[dunverra] catalog cache not saved: " << stored.error().message() << std::endl;
    }
    validated = validate(*fetched->snapshot);
  }

  std::lock_guard lock(mutex_);
  catalog::CatalogStatus& status = state_.status;
  // checked_at moves on every outcome, while fetched_at moves only when the server answered.
  status.checked_at = now;
  status.refreshing = false;
  if (validated) {
    // fetched is non-null here, because validated is set only when a snapshot was fetched.
    apply(state_, std::move(*validated), std::move(fetched->etag), now);
    status.origin = CatalogOrigin::live;
    status.connection = ConnectionState::online;
  } else if (outcome) {  // not modified
    status.fetched_at = now;
    status.connection = ConnectionState::online;
    // origin stays empty when no data was ever loaded; otherwise data confirmed by the server
    // counts as live again.
    if (status.origin) status.origin = CatalogOrigin::live;
  } else {
    // A simulated offline run reports offline, and a simulated 503 reports server_error.
    status.connection =
        outcome.error().is_network() ? ConnectionState::offline : ConnectionState::server_error;
    // Data fetched earlier counts as cached once the cloud cannot confirm it.
    if (status.origin) status.origin = CatalogOrigin::cache;
  }
}

CatalogSync::Validated CatalogSync::validate(const public_api::Snapshot& snapshot) {
  // from_snapshot also returns the count of items it dropped, which apply reports in the status.
  auto [data, dropped] = catalog::CatalogData::from_snapshot(snapshot);
  return Validated{std::make_shared<const catalog::CatalogData>(std::move(data)), dropped,
                   snapshot.revision, snapshot.environment};
}

// Does not lock. refresh calls it with the mutex held, and the constructor calls it before the
// object is shared.
void CatalogSync::apply(State& state, Validated validated, std::optional<std::string> etag,
                        std::string fetched_at) {
  state.data = std::move(validated.data);
  state.etag = std::move(etag);
  state.status.revision = validated.revision;
  state.status.environment = validated.environment;
  state.status.fetched_at = std::move(fetched_at);
  state.status.dropped_items = validated.dropped;
}

}  // namespace dunverra_cloud::sync
