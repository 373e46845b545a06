/*
 * Derives the catalog badges shown for a product from its listing time, its releases, its access
 * and its status. content_badges runs four independent checks and appends a badge for each one
 * that holds, always in the same order.
 */
#include "dunverra/core/catalog.hpp"

#include <cstdint>

namespace dunverra_core::catalog {
namespace {

constexpr std::int64_t kNewForSeconds = 2592000;  // 30 days

using manifest::release::Channel;
using manifest::release::ReleaseManifest;

// True only when the product has at least one release and every release it has is on the beta
// channel. Other products' releases are skipped, so no matching release gives false.
bool only_beta_releases(std::string_view product_id, std::span<const ReleaseManifest> releases) {
  bool any = false;
  for (const ReleaseManifest& release : releases) {
    if (release.product_id != product_id) continue;
    if (release.channel != Channel::beta) return false;
    any = true;
  }
  return any;
}

}  // namespace

bool is_new(const manifest::product::Product& product, const time::UtcTimestamp& now) {
  if (!product.listed_at) return false;
  // An age that overflows 64 bits is far outside the window either way.
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now.unix_seconds(), product.listed_at->unix_seconds(), &age)) {
    return false;
  }
  // When now is before listed_at the age is negative, so a future listing is not new. Both ends of
  // the window count as new.
  return age >= 0 && age <= kNewForSeconds;
}

std::vector<ContentBadge> content_badges(const manifest::product::Product& product,
                                         std::span<const ReleaseManifest> releases,
                                         const time::UtcTimestamp& now) {
  std::vector<ContentBadge> badges;
  if (is_new(product, now)) badges.push_back(ContentBadge::newly_listed);
  if (only_beta_releases(product.product_id, releases)) badges.push_back(ContentBadge::beta);
  if (product.access == manifest::product::Access::free) badges.push_back(ContentBadge::free);
  if (product.status == manifest::product::ProductStatus::archived) {
    badges.push_back(ContentBadge::archived);
  }
  return badges;
}

}  // namespace dunverra_core::catalog
