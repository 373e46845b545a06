/*
 * Tests the catalog rules: whether a product counts as new at a given time, and which content
 * badges it gets from its status, access and releases. `product` builds a paid, published product
 * whose listing time equals `kListed`, so each case states `now` as a plain offset in seconds from
 * the listing. `release` makes artifact-free releases that differ only in channel and product id.
 */
#include "dunverra/core/catalog.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "release_fixtures.hpp"

namespace dunverra_core::catalog {
namespace {

using manifest::product::Access;
using manifest::product::Product;
using manifest::product::ProductStatus;
using manifest::release::Channel;
using manifest::release::ReleaseManifest;
using time::UtcTimestamp;

constexpr std::int64_t kListed = 1714564800;  // 2024-05-01T12:00:00Z

// The parsed listing time must stay equal to `kListed` for the offsets below to hold.
Product product(Access access = Access::paid, ProductStatus status = ProductStatus::published) {
  Product p{};
  p.product_id = "aurora";
  p.access = access;
  p.status = status;
  p.listed_at = UtcTimestamp::parse("2024-05-01T12:00:00Z");
  return p;
}

ReleaseManifest release(Channel channel, const char* product_id = "aurora") {
  return release_fixtures::release("1.0.0", {}, channel, product_id);
}

UtcTimestamp at(std::int64_t seconds) {
  return UtcTimestamp::from_unix_seconds(seconds);
}

TEST(IsNew, ThirtyDaysFromTheListingInclusive) {
  const struct {
    std::int64_t now;
    bool is_new;
  } cases[] = {
      {kListed, true},
      {kListed + 2592000, true},
      {kListed + 2592001, false},
      {kListed - 1, false},
      {std::numeric_limits<std::int64_t>::max(), false},
      {std::numeric_limits<std::int64_t>::min(), false},
  };
  // 2592000 seconds is 30 × 86400, so exactly thirty days after listing is still new and one
  // second more is not. Times before the listing and the two extreme `int64_t` values are never
  // new.
  for (const auto& c : cases) EXPECT_EQ(is_new(product(), at(c.now)), c.is_new) << c.now;
  // The fraction of the listing second does not count.
  Product fractional = product();
  fractional.listed_at = UtcTimestamp::parse("2024-05-01T12:00:00.9Z");
  EXPECT_TRUE(is_new(fractional, at(kListed)));
  Product unlisted = product();
  unlisted.listed_at.reset();
  // A product with no listing time is never new.
  EXPECT_FALSE(is_new(unlisted, at(kListed)));
}

TEST(ContentBadges, InTheirOrder) {
  using B = ContentBadge;
  const std::vector<ReleaseManifest> beta_only = {release(Channel::beta), release(Channel::beta),
                                                  release(Channel::stable, "other")};
  const std::vector<ReleaseManifest> mixed = {release(Channel::beta), release(Channel::stable)};
  const std::vector<ReleaseManifest> others = {release(Channel::beta, "other")};
  // Badges follow a fixed order: newly_listed, beta, free, archived. Beta needs releases of the
  // product itself that are all beta. One stable release removes it, and releases of other
  // products are ignored.
  const struct {
    const char* name;
    Product product;
    std::vector<ReleaseManifest> releases;
    std::int64_t now;
    std::vector<B> badges;
  } cases[] = {
      {"all four",
       product(Access::free, ProductStatus::archived),
       beta_only,
       kListed,
       {B::newly_listed, B::beta, B::free, B::archived}},
      {"a stable release ends beta", product(), mixed, kListed, {B::newly_listed}},
      {"no releases of its own", product(), others, kListed + 2592001, {}},
      {"free and old", product(Access::free), {}, kListed + 2592001, {B::free}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_badges(c.product, c.releases, at(c.now)), c.badges) << c.name;
  }
  // The JSON names are "new", "beta" and "free"; the newly_listed badge serializes as "new".
  EXPECT_EQ(nlohmann::json(content_badges(product(Access::free), beta_only, at(kListed))).dump(),
            R"(["new","beta","free"])");
}

}  // namespace
}  // namespace dunverra_core::catalog
