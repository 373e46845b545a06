#include "dunverra/cloud/sync.hpp"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "dunverra/cloud/testing/transport.hpp"
#include "dunverra/standin/catalog_fixture.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_cloud::sync {
namespace {

namespace fs = std::filesystem;
namespace fixture = dunverra_standin::catalog_fixture;
using catalog::CatalogOrigin;
using catalog::ConnectionState;
using client::FetchError;
using client::SnapshotFetch;
using namespace std::chrono_literals;

// The base the scripted fetcher reports; a cache stored under any other base is not loaded.
constexpr std::string_view kBase = "https://api.dunverra.com";
// Long enough that only requests and switches start a refresh in a test.
constexpr auto kNeverByInterval = std::chrono::hours(1);

using Outcome = tl::expected<SnapshotFetch, FetchError>;

Outcome fetched(std::uint64_t revision, std::optional<std::string> etag,
                const fixture::Catalog& catalog = fixture::generated(2, 1)) {
  // Builds a successful staging fetch for revision from a fixture catalog, owning the parsed
  // snapshot; EXPECT is used because ASSERT cannot appear in a function returning a value.
  auto snapshot = public_api::read_snapshot(fixture::snapshot(revision, catalog, "staging"));
  EXPECT_TRUE(snapshot);
  return client::Fetched{std::move(etag),
                         std::make_unique<public_api::Snapshot>(std::move(*snapshot))};
}

// Answers each request with the next scripted outcome. Its state is shared
// with the test, because the sync thread outlives the test.
class ScriptedFetcher final : public SnapshotFetcher {
 public:
  struct Script {
    // Guards every member; changed wakes the fetcher when the gate moves and wakes waiters when a
    // request arrives.
    std::mutex mutex;
    std::condition_variable changed;
    // Each function runs on the sync thread when its request is answered, in the order queued.
    std::deque<std::function<Outcome()>> outcomes;
    // One entry per request, so its size is the number of requests made so far.
    std::vector<std::optional<std::string>> etags_sent;
    bool gate_open = true;  // a closed gate holds the request until opened
  };

  explicit ScriptedFetcher(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  std::string base() const override { return std::string(kBase); }

  // The request is recorded and announced before waiting at the gate, so a test can count a held
  // request that has not been answered; with nothing queued the answer is a network error.
  Outcome snapshot(std::optional<std::string> etag) override {
    std::unique_lock lock(script_->mutex);
    script_->etags_sent.push_back(std::move(etag));
    script_->changed.notify_all();
    script_->changed.wait(lock, [&] { return script_->gate_open; });
    if (script_->outcomes.empty()) return tl::make_unexpected(FetchError::network("no script"));
    auto next = std::move(script_->outcomes.front());
    script_->outcomes.pop_front();
    return next();
  }

 private:
  std::shared_ptr<Script> script_;
};

// Polls until `condition` holds; false after a deadline generous enough for
// a busy machine.
bool eventually(const std::function<bool()>& condition) {
  // Checks every 2 ms for up to 30 s.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class CatalogSyncTest : public ::testing::Test {
 protected:
  std::shared_ptr<CatalogSync> make_sync() {
    // Each sync shares script_ with its fetcher and caches in the test's temporary folder, so
    // several syncs in one test see the same script and cache file.
    return std::make_shared<CatalogSync>(std::make_unique<ScriptedFetcher>(script_),
                                         cache::CatalogCache(dir_.path()));
  }
  void script(std::function<Outcome()> outcome) {
    std::lock_guard lock(script_->mutex);
    script_->outcomes.push_back(std::move(outcome));
  }
  std::size_t requests() {
    std::lock_guard lock(script_->mutex);
    return script_->etags_sent.size();
  }
  void set_gate(bool open) {
    std::lock_guard lock(script_->mutex);
    script_->gate_open = open;
    script_->changed.notify_all();
  }
  // Spawns the thread and waits for its first refresh to end.
  void start(const std::shared_ptr<CatalogSync>& sync) {
    CatalogSync::spawn(sync, kNeverByInterval);
    // checked_at is set once the first refresh ends, whether it succeeded or failed.
    ASSERT_TRUE(eventually([&] { return sync->view().status.checked_at.has_value(); }));
  }
  std::vector<std::optional<std::string>> etags_sent() {
    std::lock_guard lock(script_->mutex);
    return script_->etags_sent;
  }
  // Asks for a refresh and waits until it has ended.
  void refresh(CatalogSync& sync) {
    const std::size_t before = requests();
    sync.request_refresh();
    // Requires that a request was actually made, not only that refreshing is clear again.
    ASSERT_TRUE(eventually([&] { return requests() > before && !sync.view().status.refreshing; }));
  }
  void save_cache(std::string_view base, std::uint64_t revision) {
    // Stores revision under base with the entity tag "\"cached\"" and a fixed fetched time, which
    // the tests then read back from the view.
    const auto outcome = fetched(revision, "\"cached\"");
    ASSERT_TRUE(cache::CatalogCache(dir_.path())
                    .store(base, *std::get<client::Fetched>(*outcome).snapshot, "\"cached\"",
                           "2024-01-01T00:00:00Z"));
  }

  dunverra_testing::TempDir dir_;
  // Shared with every fetcher the fixture makes, so it outlives a sync thread that still holds it
  // after the test body ends.
  std::shared_ptr<ScriptedFetcher::Script> script_ = std::make_shared<ScriptedFetcher::Script>();
};

TEST_F(CatalogSyncTest, StartsEmptyAndTurnsLiveWithTheFirstSnapshot) {
  const auto sync = make_sync();
  const auto initial = sync->view();
  // Before the thread starts, the view reports checking and refreshing, with no data and no
  // request sent.
  catalog::CatalogStatus expected;
  expected.connection = ConnectionState::checking;
  expected.refreshing = true;
  expected.api_base = std::string(kBase);
  EXPECT_EQ(initial.status, expected);
  EXPECT_TRUE(initial.data->products.empty());
  EXPECT_EQ(requests(), 0u);  // nothing before the thread runs

  script([] { return fetched(9, "\"nine\""); });
  start(sync);
  const auto live = sync->view();
  EXPECT_EQ(live.status.origin, CatalogOrigin::live);
  EXPECT_EQ(live.status.connection, ConnectionState::online);
  EXPECT_EQ(live.status.revision, 9u);
  EXPECT_EQ(live.status.environment, types::Environment::staging);
  EXPECT_EQ(live.status.fetched_at, live.status.checked_at);
  EXPECT_TRUE(dunverra_core::time::UtcTimestamp::parse(*live.status.checked_at));
  EXPECT_FALSE(live.status.refreshing);
  EXPECT_EQ(live.data->products.size(), 2u);

  // The cache file now holds it, and the next request carries its entity tag.
  const auto cached = cache::CatalogCache(dir_.path()).load(kBase);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->snapshot.revision, 9u);
  EXPECT_EQ(cached->etag, "\"nine\"");
  script([] { return client::NotModified{}; });
  refresh(*sync);
  // The first request had no cache and so no entity tag; the second carries the tag of the stored
  // snapshot, and the not-modified answer keeps the same data.
  EXPECT_EQ(etags_sent(), (std::vector<std::optional<std::string>>{std::nullopt, "\"nine\""}));
  EXPECT_EQ(sync->view().data, live.data);
}

TEST_F(CatalogSyncTest, ACacheForAnotherBaseIsNoCache) {
  // The cache file holds a catalog for another base, so the new sync starts as if there were no
  // cache.
  save_cache("https://staging.dunverra.com", 3);
  const auto view = make_sync()->view();
  EXPECT_EQ(view.status.origin, std::nullopt);
  EXPECT_EQ(view.status.revision, std::nullopt);
  EXPECT_TRUE(view.data->products.empty());
}

TEST_F(CatalogSyncTest, ACachedCatalogStaysReadableWhileTheCloudIsUnreachable) {
  save_cache(kBase, 3);
  const auto sync = make_sync();
  // The cache is read at construction, so cached data and its fetched time show before any
  // request; checked_at stays empty until a fetch has been tried.
  const auto initial = sync->view();
  EXPECT_EQ(initial.status.origin, CatalogOrigin::cache);
  EXPECT_EQ(initial.status.connection, ConnectionState::checking);
  EXPECT_TRUE(initial.status.refreshing);
  EXPECT_EQ(initial.status.fetched_at, "2024-01-01T00:00:00Z");
  EXPECT_EQ(initial.status.checked_at, std::nullopt);
  EXPECT_EQ(initial.status.revision, 3u);
  EXPECT_EQ(initial.data->products.size(), 2u);

  // A network failure marks the connection offline but keeps the cached data and origin; the
  // request still carried the cached entity tag.
  script([] { return tl::make_unexpected(FetchError::network("connection refused")); });
  start(sync);
  const auto offline = sync->view();
  EXPECT_EQ(offline.status.origin, CatalogOrigin::cache);
  EXPECT_EQ(offline.status.connection, ConnectionState::offline);
  EXPECT_EQ(offline.status.fetched_at, "2024-01-01T00:00:00Z");
  EXPECT_TRUE(offline.status.checked_at.has_value());
  EXPECT_EQ(offline.data, initial.data);
  EXPECT_EQ(etags_sent().at(0), "\"cached\"");
}

TEST_F(CatalogSyncTest, NotModifiedConfirmsTheCacheWithoutNewData) {
  save_cache(kBase, 3);
  const auto sync = make_sync();
  const auto initial = sync->view();
  // A not-modified answer turns the cached catalog live and moves fetched_at to the time of this
  // check, without new data.
  script([] { return client::NotModified{}; });
  start(sync);
  const auto confirmed = sync->view();
  EXPECT_EQ(confirmed.status.origin, CatalogOrigin::live);
  EXPECT_EQ(confirmed.status.connection, ConnectionState::online);
  EXPECT_NE(confirmed.status.fetched_at, "2024-01-01T00:00:00Z");
  EXPECT_EQ(confirmed.status.fetched_at, confirmed.status.checked_at);
  EXPECT_EQ(confirmed.data, initial.data);
}

TEST_F(CatalogSyncTest, EveryFetchedSnapshotIsNewDataAndBadAnswersKeepTheLastGoodOne) {
  const auto sync = make_sync();
  script([] { return fetched(5, "\"a\""); });
  start(sync);
  const auto first = sync->view();

  // Same revision 5 plus a product with missing fields still counts as new data; the bad product
  // is dropped and counted in dropped_items.
  fixture::Catalog with_bad_product = fixture::generated(2, 1);
  with_bad_product.products.push_back(nlohmann::ordered_json{{"product_id", "broken"}});
  script([=] { return fetched(5, "\"b\"", with_bad_product); });
  refresh(*sync);
  const auto second = sync->view();
  EXPECT_NE(second.data, first.data);
  EXPECT_EQ(second.status.revision, 5u);
  EXPECT_EQ(second.status.dropped_items, 1u);

  // An unreadable body and a 500 status both show as server_error, fall back to origin cache, and
  // keep the revision, fetched time and data of the last good snapshot.
  const std::function<Outcome()> failures[] = {
      [] { return tl::make_unexpected(FetchError::invalid("missing field `products`")); },
      [] { return tl::make_unexpected(FetchError::status(500)); },
  };
  for (const auto& failure : failures) {
    script(failure);
    refresh(*sync);
    const auto after = sync->view();
    EXPECT_EQ(after.status.connection, ConnectionState::server_error);
    EXPECT_EQ(after.status.origin, CatalogOrigin::cache);
    EXPECT_EQ(after.status.revision, 5u);
    EXPECT_EQ(after.status.fetched_at, second.status.fetched_at);
    EXPECT_EQ(after.data, second.data);
  }
  script([] { return client::NotModified{}; });
  refresh(*sync);
  // The next request still carries the entity tag of that last good snapshot, and a not-modified
  // answer makes it live again.
  EXPECT_EQ(etags_sent().back(), "\"b\"");
  EXPECT_EQ(sync->view().status.origin, CatalogOrigin::live);
}

TEST_F(CatalogSyncTest, SwitchesFailRefreshesWithoutARequest) {
  const auto sync = make_sync();
  script([] { return fetched(1, "\"a\""); });
  start(sync);
  // Reads the whole cache file so it can be compared byte for byte after the switches.
  const std::string cache_before = [&] {
    std::ifstream in(cache::CatalogCache(dir_.path()).path());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }();

  // With the first switch on, the sync goes offline without a request; with both on, offline wins;
  // the second alone gives server_error. None of these sends a request or rewrites the cache, and
  // turning both off refreshes for real.
  sync->simulate(true, false);
  ASSERT_TRUE(
      eventually([&] { return sync->view().status.connection == ConnectionState::offline; }));
  EXPECT_EQ(sync->view().status.origin, CatalogOrigin::cache);
  EXPECT_FALSE(sync->view().status.refreshing);

  sync->simulate(true, true);  // offline wins
  sync->request_refresh();
  ASSERT_TRUE(eventually([&] { return !sync->view().status.refreshing; }));
  EXPECT_EQ(sync->view().status.connection, ConnectionState::offline);

  sync->simulate(false, true);
  ASSERT_TRUE(
      eventually([&] { return sync->view().status.connection == ConnectionState::server_error; }));
  EXPECT_EQ(requests(), 1u);  // no request went out while a switch was on
  std::ifstream in(cache::CatalogCache(dir_.path()).path());
  std::ostringstream cache_after;
  cache_after << in.rdbuf();
  EXPECT_EQ(cache_after.str(), cache_before);

  script([] { return client::NotModified{}; });
  sync->simulate(false, false);
  ASSERT_TRUE(
      eventually([&] { return sync->view().status.connection == ConnectionState::online; }));
  EXPECT_EQ(requests(), 2u);
  EXPECT_EQ(sync->view().status.origin, CatalogOrigin::live);
}

TEST_F(CatalogSyncTest, ARequestDuringARefreshLeadsToAnotherRefresh) {
  const auto sync = make_sync();
  script([] { return fetched(1, "\"a\""); });
  start(sync);

  // Closing the gate holds the second request at the fetcher, so that refresh stays unfinished
  // while another is requested.
  set_gate(false);
  // Two answers are queued: one for the held request and one for the refresh that the extra
  // request triggers.
  script([] { return client::NotModified{}; });
  script([] { return client::NotModified{}; });
  sync->request_refresh();
  EXPECT_TRUE(sync->view().status.refreshing);  // from the call on
  ASSERT_TRUE(eventually([&] { return requests() == 2; }));
  sync->request_refresh();  // while the second request hangs
  EXPECT_TRUE(sync->view().status.refreshing);
  set_gate(true);
  // The extra request leads to a third fetch, and refreshing clears only after it.
  ASSERT_TRUE(eventually([&] { return requests() == 3 && !sync->view().status.refreshing; }));
}

TEST_F(CatalogSyncTest, AnUnwritableCacheIsReportedAndTheSnapshotServedAnyway) {
  // A regular file sits where the cache folder should be, so storing the snapshot fails.
  std::ofstream(dir_.path() / "blocked") << "a file where the cache folder should be";
  const auto sync = std::make_shared<CatalogSync>(std::make_unique<ScriptedFetcher>(script_),
                                                  cache::CatalogCache(dir_.path() / "blocked"));
  script([] { return fetched(2, std::nullopt); });
  ::testing::internal::CaptureStderr();
  start(sync);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  // The failed save is logged as one line on stderr, yet the fetched snapshot is still shown live.
  EXPECT_THAT(logged, ::testing::MatchesRegex("\\[dunverra\\] catalog cache not saved: .+\n"));
  EXPECT_EQ(sync->view().status.revision, 2u);
  EXPECT_EQ(sync->view().status.origin, CatalogOrigin::live);
}

TEST_F(CatalogSyncTest, TheThreadCarriesItsName) {
  const auto sync = make_sync();
  // Nothing is scripted, so the first refresh ends with the "no script" network error, which still
  // lets start return.
  start(sync);
  std::vector<std::string> names;
  // Reads each thread's name from Linux's /proc filesystem; the kernel keeps at most 15
  // characters, and "dunverra-sync" has 13, so it appears whole.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  EXPECT_THAT(names, ::testing::Contains("dunverra-sync"));
}

TEST(CatalogSyncWithTheCloud, FollowsTheStandInQuietly) {
  dunverra_testing::TempDir dir;
  dunverra_standin::cloud::CloudStandin standin;
  standin.set_snapshot(fixture::snapshot(1, fixture::generated(4, 2)));
  auto client = dunverra_cloud::testing::make_client(standin.base_url(), {});
  ASSERT_TRUE(client);
  const auto sync = std::make_shared<CatalogSync>(snapshot_fetcher(*client),
                                                  cache::CatalogCache(dir.path() / "cache"));
  ::testing::internal::CaptureStderr();
  CatalogSync::spawn(sync, kNeverByInterval);
  ASSERT_TRUE(eventually([&] { return sync->view().status.revision == 1u; }));
  EXPECT_EQ(sync->view().data->products.size(), 4u);

  sync->request_refresh();  // unchanged: a 304
  ASSERT_TRUE(eventually([&] { return standin.requests_to("/v1/catalog/snapshot") == 2; }));
  ASSERT_TRUE(eventually([&] { return !sync->view().status.refreshing; }));
  // The snapshot is unchanged, so the second request carries if-none-match.
  EXPECT_TRUE(standin.requests().back().header("if-none-match").has_value());

  standin.set_snapshot(fixture::snapshot(2, fixture::generated(6, 1)));
  sync->request_refresh();
  ASSERT_TRUE(eventually([&] { return sync->view().status.revision == 2u; }));
  EXPECT_EQ(sync->view().data->products.size(), 6u);

  // Replaces the next answer with a truncated JSON body, which shows as server_error and leaves
  // the six products in place.
  standin.replace_next("/v1/catalog/snapshot",
                       dunverra_testing::http_server::Response::json(200, "{\"truncated\":"));
  sync->request_refresh();
  ASSERT_TRUE(
      eventually([&] { return sync->view().status.connection == ConnectionState::server_error; }));
  EXPECT_EQ(sync->view().data->products.size(), 6u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A restart reads the cache file and shows the last good catalog at once.
  auto restarted =
      CatalogSync(snapshot_fetcher(*client), cache::CatalogCache(dir.path() / "cache"));
  // This instance is never spawned, so its view comes only from the cache file the first sync
  // wrote.
  EXPECT_EQ(restarted.view().status.origin, CatalogOrigin::cache);
  EXPECT_EQ(restarted.view().status.revision, 2u);
}

}  // namespace
}  // namespace dunverra_cloud::sync
