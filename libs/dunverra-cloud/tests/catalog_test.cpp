#include "dunverra/cloud/catalog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dunverra/core/select.hpp"
#include "dunverra/standin/catalog_fixture.hpp"

namespace dunverra_cloud::catalog {
namespace {

namespace fixture = dunverra_standin::catalog_fixture;
using nlohmann::json;

public_api::Snapshot snapshot_of(const fixture::Catalog& catalog) {
  auto snapshot = public_api::read_snapshot(fixture::snapshot(1, catalog));
  EXPECT_TRUE(snapshot) << snapshot.error().display();
  return std::move(*snapshot);
}

std::vector<std::string> ids(const std::vector<ReleaseManifest>& releases) {
  std::vector<std::string> result;
  for (const auto& release : releases) {
    result.push_back(release.product_id + "@" + release.version.to_string());
  }
  return result;
}

// A subject whose bucket for the release falls in [low, high].
std::string subject_in_buckets(std::string_view product, std::string_view version, int low,
                               int high) {
  for (int i = 0;; ++i) {
    std::string subject = "installation-" + std::to_string(i);
    const int bucket = dunverra_core::select::rollout_bucket(subject, product, version);
    if (bucket >= low && bucket <= high) return subject;
  }
}

TEST(FromSnapshot, KeepsValidEntriesInOrder) {
  const auto [data, dropped] = CatalogData::from_snapshot(snapshot_of(fixture::generated(3, 2)));
  EXPECT_EQ(dropped, 0u);
  ASSERT_EQ(data.products.size(), 3u);
  EXPECT_EQ(data.products[2].product_id, "product-2");
  EXPECT_EQ(ids(data.releases),
            (std::vector<std::string>{"product-0@1.0.0", "product-0@1.1.0", "product-1@1.0.0",
                                      "product-1@1.1.0", "product-2@1.0.0", "product-2@1.1.0"}));
  EXPECT_EQ(data.announcements.size(), 5u);
  EXPECT_TRUE(data.rollouts.empty());
}

TEST(FromSnapshot, DropsAndCountsBadAndOrphanedEntries) {
  fixture::Catalog catalog;
  catalog.products = {fixture::product("good"), fixture::product("Bad-Id")};
  catalog.releases = {{fixture::release("good", "1.0.0")},    {nullptr},
                      {fixture::release("bad-id", "1.0.0")},  // its product was rejected
                      {fixture::release("unknown", "1.0.0")}, {json::object()},
                      {fixture::release("good", "2.0.0")}};
  catalog.announcements = {fixture::announcement("news"), json("not an announcement")};
  const auto [data, dropped] = CatalogData::from_snapshot(snapshot_of(catalog));
  EXPECT_EQ(dropped, 1u + 4u + 1u);
  EXPECT_EQ(data.products.size(), 1u);
  EXPECT_EQ(ids(data.releases), (std::vector<std::string>{"good@1.0.0", "good@2.0.0"}));
  EXPECT_EQ(data.announcements.size(), 1u);

  fixture::Catalog no_products;
  no_products.releases = {{fixture::release("good", "1.0.0")}, {fixture::release("a", "1.0.0")}};
  const auto [empty, all_dropped] = CatalogData::from_snapshot(snapshot_of(no_products));
  EXPECT_EQ(all_dropped, 2u);
  EXPECT_TRUE(empty.releases.empty());
}

TEST(Rollouts, StagedReleasesReachOnlyTheirBuckets) {
  fixture::Catalog catalog;
  catalog.products = {fixture::product("verb")};
  catalog.releases = {{fixture::release("verb", "1.0.0"), 100},
                      {fixture::release("verb", "2.0.0"), 5},
                      {fixture::release("verb", "3.0.0"), 25},
                      {fixture::release("verb", "3.0.0"), 100}};
  const auto [data, dropped] = CatalogData::from_snapshot(snapshot_of(catalog));
  EXPECT_EQ(dropped, 0u);
  using Key = std::pair<std::string, std::string>;
  EXPECT_EQ(data.rollouts,
            (std::map<Key, std::uint8_t>{{{"verb", "2.0.0"}, 5}, {{"verb", "3.0.0"}, 25}}));

  struct Case {
    std::string subject;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {subject_in_buckets("verb", "2.0.0", 0, 4),
       {"verb@1.0.0", "verb@2.0.0"}},  // and 3.0.0 when its bucket is below 25
      {subject_in_buckets("verb", "2.0.0", 5, 99), {"verb@1.0.0"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected = c.offered;
    if (dunverra_core::select::rollout_bucket(c.subject, "verb", "3.0.0") < 25) {
      expected.insert(expected.end(), {"verb@3.0.0", "verb@3.0.0"});
    }
    EXPECT_EQ(ids(data.releases_for(c.subject)), expected) << c.subject;
  }
  // Both entries of 3.0.0 follow the later staged percent.
  const std::string late = subject_in_buckets("verb", "3.0.0", 25, 99);
  EXPECT_THAT(ids(data.releases_for(late)), ::testing::Not(::testing::Contains("verb@3.0.0")));
}

TEST(FixedCatalog, ServesItsDataAndSimulatesOnlyTheConnection) {
  CatalogData data;
  data.products.push_back(*dunverra_core::manifest::product::product_from_value(
      json::parse(fixture::product("demo").dump())));
  FixedCatalog fixed(std::move(data), CatalogOrigin::embedded);
  const auto first = fixed.view();
  CatalogStatus expected;
  expected.origin = CatalogOrigin::embedded;
  expected.connection = ConnectionState::online;
  EXPECT_EQ(first.status, expected);
  EXPECT_EQ(first.data->products.size(), 1u);

  fixed.request_refresh();
  EXPECT_EQ(fixed.view().status, expected);
  struct Case {
    bool offline, server_error;
    ConnectionState connection;
  };
  for (const Case c : {Case{true, true, ConnectionState::offline},
                       Case{false, true, ConnectionState::server_error},
                       Case{false, false, ConnectionState::online}}) {
    fixed.simulate(c.offline, c.server_error);
    const auto view = fixed.view();
    EXPECT_EQ(view.status.connection, c.connection);
    EXPECT_FALSE(view.status.refreshing);
    EXPECT_EQ(view.status.checked_at, std::nullopt);
    EXPECT_EQ(view.data, first.data);
  }
}

}  // namespace
}  // namespace dunverra_cloud::catalog
