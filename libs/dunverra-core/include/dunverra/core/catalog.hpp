// The small badges of a catalog card and the 30-day test for new products.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/time.hpp"

namespace dunverra_core::catalog {

// JSON texts "new", "beta", "free", "archived".
enum class ContentBadge { newly_listed, beta, free, archived };

// The product was listed at most 30 days (2,592,000 whole seconds) before
// `now`, and not after it.
bool is_new(const manifest::product::Product& product, const time::UtcTimestamp& now);

// In this order: new; beta when the product has releases in `releases` and
// all of them are beta; free; archived.
std::vector<ContentBadge> content_badges(
    const manifest::product::Product& product,
    std::span<const manifest::release::ReleaseManifest> releases, const time::UtcTimestamp& now);

}  // namespace dunverra_core::catalog

template <>
struct dunverra_core::EnumTexts<dunverra_core::catalog::ContentBadge> {
  static constexpr std::array<std::string_view, 4> values{"new", "beta", "free", "archived"};
};
