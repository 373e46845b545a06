// Valid catalog documents and snapshots to serve from the cloud stand-in:
// products, releases and announcements that pass the manifest readers, and
// whole snapshots built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace dunverra_standin::catalog_fixture {

using nlohmann::ordered_json;

// A published paid VST3 plug-in with an icon.
ordered_json product(std::string_view product_id, std::string_view title = "Fixture Plug-in");
// A stable release with one macOS arm64 package.
ordered_json release(
    std::string_view product_id, std::string_view version, std::uint64_t size_bytes = 1048576,
    std::string_view sha256 = "0000000000000000000000000000000000000000000000000000000000000000");
// A published news item for everyone.
ordered_json announcement(std::string_view announcement_id);

struct ReleaseEntry {
  ordered_json manifest;
  int rollout_percent = 100;
};

struct Catalog {
  std::vector<ordered_json> products;
  std::vector<ReleaseEntry> releases;
  std::vector<ordered_json> announcements;
};

// The snapshot document, compact.
std::string snapshot(std::uint64_t revision, const Catalog& catalog,
                     std::string_view environment = "local",
                     std::string_view generated_at = "2024-05-01T12:00:00Z");

// `products` products named "product-N", each with `releases_per_product`
// releases 1.0.0, 1.1.0, ..., and a handful of announcements.
Catalog generated(std::size_t products, std::size_t releases_per_product);

}  // namespace dunverra_standin::catalog_fixture
