/*
 * Builds catalog JSON documents as ordered_json, so keys keep the order written here and dump()
 * gives the same text on every run. The single-entity builders put fixed field values around the
 * given ids. snapshot() wraps them with a revision and environment, and generated() repeats them
 * to make large catalogs.
 */
#include "dunverra/standin/catalog_fixture.hpp"

namespace dunverra_standin::catalog_fixture {

ordered_json product(std::string_view product_id, std::string_view title) {
  // gallery uses ordered_json::array() because an empty brace list would become an empty object.
  return ordered_json{
      {"schema_version", 1},
      {"product_id", product_id},
      {"title", title},
      {"kind", "plugin"},
      {"category", "reverb"},
      {"access", "paid"},
      {"status", "published"},
      {"summary", "A plug-in of the fixture catalog."},
      {"description", "Warm rooms and long tails for every mix."},
      {"formats", {"vst3", "au"}},
      {"media",
       {{"icon", {{"reference", "media/icon.png"}, {"alt", "Icon"}}},
        {"gallery", ordered_json::array()}}},
  };
}

ordered_json release(std::string_view product_id, std::string_view version,
                     std::uint64_t size_bytes, std::string_view sha256) {
  // The doubled braces make artifacts a one-element array holding an object. Every release points
  // its download_reference at downloads/<product id>.pkg, whatever the version.
  return ordered_json{
      {"schema_version", 1},
      {"product_id", product_id},
      {"version", version},
      {"channel", "stable"},
      {"published_at", "2024-05-01T12:00:00Z"},
      {"artifacts",
       {{{"os", "macos"},
         {"arch", "arm64"},
         {"format", "pkg"},
         {"install_method", "approved-installer-adapter"},
         {"size_bytes", size_bytes},
         {"sha256", sha256},
         {"download_reference", "downloads/" + std::string(product_id) + ".pkg"}}}},
  };
}

ordered_json announcement(std::string_view announcement_id) {
  return ordered_json{
      {"schema_version", 1},
      {"announcement_id", announcement_id},
      {"kind", "news"},
      {"status", "published"},
      {"language", "it"},
      {"audience", "all"},
      {"title", "Notizie"},
      {"body", "Nuovi plug-in in arrivo."},
      {"featured", false},
      {"priority", 10},
      {"starts_at", "2024-05-01T12:00:00Z"},
  };
}

std::string snapshot(std::uint64_t revision, const Catalog& catalog, std::string_view environment,
                     std::string_view generated_at) {
  ordered_json releases = ordered_json::array();
  for (const auto& entry : catalog.releases) {
    // Each release is wrapped with its rollout percentage as a sibling of the manifest, not inside
    // it.
    releases.push_back({{"manifest", entry.manifest}, {"rollout_percent", entry.rollout_percent}});
  }
  const ordered_json document{
      {"schema_version", 1},
      {"environment", environment},
      {"revision", revision},
      {"generated_at", generated_at},
      {"products", catalog.products},
      {"releases", std::move(releases)},
      {"announcements", catalog.announcements},
  };
  // dump() with no indent writes the compact form, with no spaces or newlines.
  return document.dump();
}

Catalog generated(std::size_t products, std::size_t releases_per_product) {
  Catalog catalog;
  for (std::size_t i = 0; i < products; ++i) {
    const std::string id = "product-" + std::to_string(i);
    catalog.products.push_back(product(id, "Fixture Plug-in " + std::to_string(i)));
    for (std::size_t r = 0; r < releases_per_product; ++r) {
      // Versions are 1.<r>.0, so generated(2, 3) gives product-0 and product-1 with 1.0.0, 1.1.0
      // and 1.2.0 each: six releases, all at full rollout.
      catalog.releases.push_back({release(id, "1." + std::to_string(r) + ".0"), 100});
    }
  }
  // The announcement count is fixed at five (news-0 to news-4), whatever the arguments.
  for (std::size_t i = 0; i < 5; ++i) {
    catalog.announcements.push_back(announcement("news-" + std::to_string(i)));
  }
  return catalog;
}

}  // namespace dunverra_standin::catalog_fixture
