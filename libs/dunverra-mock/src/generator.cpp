/*
 * Builds a deterministic synthetic catalog of demo products and their releases from a seed, either
 * as raw JSON documents or as parsed manifests. One Draws stream, seeded once per run, feeds every
 * choice. product_json draws a product's fields and, unless the product is a bundle, releases_json
 * then draws its releases, so the order of draws fixes the output: reordering any draw changes
 * every later product for the same seed. next_product joins the two steps, generate_documents
 * collects their documents, and generate_catalog and read_documents pass them through read_into,
 * which parses each into manifest types and calls stop on any that fail to parse.
 */
#include "dunverra/mock/generator.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "dunverra/core/ascii.hpp"
#include "dunverra/core/manifest/error.hpp"
#include "dunverra/core/time.hpp"
#include "stop.hpp"

namespace dunverra_mock::generator {
namespace {

using Json = nlohmann::json;
using Categories = dunverra_core::EnumTexts<dunverra_core::manifest::product::Category>;

// Indexed by the low four bits of a draw in product_json, so this array must keep exactly 16
// entries.
constexpr std::array<std::string_view, 16> TYPE_WORDS{
    "Comp",    "Verb",  "Delay",   "EQ",     "Gate",  "Synth",   "Sampler", "Chorus",
    "Limiter", "Tuner", "Flanger", "Phaser", "Drive", "Denoise", "Imager",  "Meter"};
constexpr std::array<std::string_view, 18> NATURE_WORDS{
    "Ambra",  "Bora",  "Cielo",  "Duna",   "Ebano",   "Fiamma", "Giada",    "Iride", "Lago",
    "Nebbia", "Opale", "Pietra", "Quarzo", "Rugiada", "Sabbia", "Tempesta", "Vetro", "Zefiro"};

// One build row a generated release may have.
struct PlatformRow {
  std::string_view os;
  std::string_view arch;
  std::string_view format;
  std::string_view min_os;
};
// Each release set-up draws a 45% chance for each row in this order, and the first row is the
// fallback when none is kept.
constexpr std::array<PlatformRow, 5> PLATFORMS{{
    {"windows", "x64", "zip", "10.0.19041"},
    {"windows", "arm64", "zip", "10.0.22000"},
    {"macos", "arm64", "pkg", "12.0"},
    {"macos", "x64", "pkg", "11.0"},
    {"macos", "universal", "dmg", "11.0"},
}};

// The demo site, one of the allow-listed hosts.
constexpr std::string_view SITE_PRODUCTS = "https://www.dunverra.com/prodotti/";

constexpr std::int64_t SECONDS_PER_DAY = 86400;

// Wraps the seeded generator so that each call consumes exactly one value of its sequence, which
// is why the order of calls decides every result.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : rng_(seed) {}
  std::uint64_t next() { return rng_.next(); }
  // Reduces by remainder, so results lie in 0..n-1; for example mod(3) + 1 gives 1..3.
  std::uint64_t mod(std::uint64_t n) { return rng_.next() % n; }
  // A draw whose value modulo 100 is below `percent`.
  bool chance(std::uint64_t percent) { return mod(100) < percent; }

 private:
  SplitMix64 rng_;
};

// At least four digits: 7 -> "0007", 12345 -> "12345".
std::string padded(std::size_t number) {
  std::string text = std::to_string(number);
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return text;
}

std::string lower(std::string_view word) {
  std::string text(word);
  for (char& c : text) c = dunverra_core::ascii::to_lower(c);
  return text;
}

// Four draws, each as 16 lower-case hexadecimal digits.
std::string digest(Draws& draws) {
  // Starts at 64 characters, the length of a hex SHA-256 digest, and each 64-bit draw fills 16 of
  // them.
  std::string hex(64, '0');
  for (std::size_t part = 0; part < 4; ++part) {
    const std::uint64_t value = draws.next();
    for (std::size_t i = 0; i < 16; ++i) {
      // Takes nibbles from most to least significant: at i = 0 the shift is 60, so a draw of
      // 0xA000000000000000 begins its block with 'a'.
      hex[part * 16 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 15];
    }
  }
  return hex;
}

// An explicit empty object rather than a null value, because put reads its target as an object.
Json object() {
  return Json(Json::value_t::object);
}

void put(Json& object, std::string_view key, Json value) {
  // get_ref throws if the target is not a JSON object, and emplace keeps the first value when a
  // key repeats.
  object.get_ref<Json::object_t&>().emplace(key, std::move(value));
}

Json media_item(std::string reference, std::string alt) {
  Json item = object();
  put(item, "reference", std::move(reference));
  put(item, "alt", std::move(alt));
  return item;
}

// The bundle flag tells next_product to skip release generation for this product.
struct DrawnProduct {
  Json document;
  bool bundle;
};

// Draws the product's own choices, in their fixed order, and builds its document.
tl::expected<DrawnProduct, GeneratorError> product_json(Draws& draws, std::size_t number,
                                                        const std::vector<std::string>& ids) {
  // number is 1-based, so product 1 takes ids[0].
  const std::string& id = ids[number - 1];
  const std::string_view type = TYPE_WORDS[draws.next() & 15];
  const std::string_view nature = NATURE_WORDS[draws.mod(NATURE_WORDS.size())];
  // Draws 0-69 give plugin, 70-91 standalone and 92-99 bundle, so roughly 70%, 22% and 8% of
  // products.
  const std::uint64_t kind_draw = draws.mod(100);
  const std::string_view kind =
      kind_draw < 70 ? "plugin" : (kind_draw < 92 ? "standalone" : "bundle");

  Json formats = Json::array();
  // Standalone products consume no format draws, so the number of draws per product depends on its
  // kind.
  if (kind == "standalone") {
    formats.push_back("standalone");
  } else {
    formats.push_back("vst3");
    if (draws.chance(50)) formats.push_back("au");
    if (draws.chance(25)) formats.push_back("clap");
  }
  const std::string_view status = draws.chance(5) ? "archived" : "published";
  const std::string_view access = draws.chance(10) ? "free" : "paid";
  // Up to 719 days after the base instant used by timestamp.
  std::string listed_at = timestamp(draws.mod(720));
  const std::string_view category = Categories::values[draws.mod(Categories::values.size())];

  Json bundle_items = Json::array();
  if (kind == "bundle") {
    // Two or three items, chosen by the lowest bit of one draw.
    const std::size_t wanted = 2 + (draws.next() & 1);
    // The product cannot list itself, so at least `wanted` other ids must exist; with three
    // products in total, a three-item bundle fails here.
    if (wanted > ids.size() - 1) return tl::unexpected(GeneratorError::too_few_products);
    std::vector<std::size_t> chosen;  // positions in `ids`
    // Rejection sampling: each rejected candidate still consumes a draw, and candidates may be
    // products numbered after this one.
    while (chosen.size() < wanted) {
      const std::size_t candidate = draws.mod(ids.size());
      const bool taken = std::find(chosen.begin(), chosen.end(), candidate) != chosen.end();
      if (candidate == number - 1 || taken) continue;
      chosen.push_back(candidate);
      bundle_items.push_back(ids[candidate]);
    }
  }

  const std::string plain = std::to_string(number);
  Json gallery = Json::array();
  gallery.push_back(
      media_item("demo/generated/" + id + "/screenshot-1.png", "Schermata segnaposto " + plain));
  Json media = object();
  put(media, "icon", media_item("demo/generated/" + id + "/icon.png", "Icona segnaposto " + plain));
  put(media, "gallery", std::move(gallery));

  Json product = object();
  put(product, "schema_version", 1);
  put(product, "product_id", id);
  // For number 7 with nature Lago and type Comp this gives "DEMO Lago Comp 0007".
  put(product, "title",
      "DEMO " + std::string(nature) + " " + std::string(type) + " " + padded(number));
  put(product, "kind", kind);
  put(product, "category", category);
  put(product, "access", access);
  put(product, "status", status);
  put(product, "listed_at", std::move(listed_at));
  put(product, "summary", "Prodotto sintetico numero " + plain + " per i test di prestazioni.");
  put(product, "description",
      "**Prodotto sintetico** generato automaticamente.\n\n- Numero " + plain +
          "\n- Seme deterministico");
  put(product, "formats", std::move(formats));
  // The lower-cased type word plus a fixed tag; for example EQ becomes eq.
  put(product, "tags", Json::array({lower(type), "sintetico"}));
  put(product, "media", std::move(media));
  put(product, "site_url", std::string(SITE_PRODUCTS) + id);
  const bool bundle = kind == "bundle";
  // Only bundles carry this key; other kinds omit it rather than holding an empty array.
  if (bundle) put(product, "bundle_items", std::move(bundle_items));
  return DrawnProduct{std::move(product), bundle};
}

// Draws the release set-up and then each release, and builds their documents.
std::vector<Json> releases_json(Draws& draws, const std::string& id) {
  // One to three releases, which all share the channel, the platform rows and the major version
  // drawn below.
  const std::uint64_t count = draws.mod(3) + 1;
  const bool beta = draws.chance(8);

  std::vector<PlatformRow> rows;
  for (const PlatformRow& row : PLATFORMS) {
    // All five rows are drawn for every product, so the draw count stays fixed whatever is kept.
    if (draws.chance(45)) rows.push_back(row);
  }
  if (rows.empty()) rows.push_back(PLATFORMS[0]);
  // One universal build replaces the two macOS packages.
  const auto is_universal = [](const PlatformRow& row) { return row.arch == "universal"; };
  if (std::any_of(rows.begin(), rows.end(), is_universal)) {
    // For rows macos arm64, macos x64 and macos universal, only the universal row remains; Windows
    // rows are untouched.
    std::erase_if(rows,
                  [&](const PlatformRow& row) { return row.os == "macos" && !is_universal(row); });
  }
  const std::uint64_t major = draws.mod(3) + 1;

  std::vector<Json> releases;
  for (std::uint64_t w = 0; w < count; ++w) {
    // Beta releases ignore major: with count 3 they are 0.0.0-beta.1, 0.1.0-beta.1 and
    // 0.2.0-beta.1, while stable ones with major 2 are 2.0.0, 2.1.0 and 2.2.0.
    const std::string version = beta ? "0." + std::to_string(w) + ".0-beta.1"
                                     : std::to_string(major) + "." + std::to_string(w) + ".0";
    Json artifacts = Json::array();
    for (const PlatformRow& row : rows) {
      // Between 5,000,000 and 404,999,999 bytes; together with digest's four draws, each artifact
      // consumes five draws.
      const std::uint64_t size = draws.mod(400000000) + 5000000;
      std::string sha256 = digest(draws);
      Json artifact = object();
      put(artifact, "os", row.os);
      put(artifact, "arch", row.arch);
      put(artifact, "format", row.format);
      put(artifact, "min_os", row.min_os);
      put(artifact, "install_method", "approved-installer-adapter");
      put(artifact, "size_bytes", size);
      put(artifact, "sha256", std::move(sha256));
      // For example demo/generated/demo-gen-0007/2.0.0/windows-x64.zip.
      put(artifact, "download_reference",
          "demo/generated/" + id + "/" + version + "/" + std::string(row.os) + "-" +
              std::string(row.arch) + "." + std::string(row.format));
      artifacts.push_back(std::move(artifact));
    }
    Json release = object();
    put(release, "schema_version", 1);
    put(release, "product_id", id);
    put(release, "version", version);
    put(release, "channel", beta ? "beta" : "stable");
    // Release w falls 400 + 60w days after the base, plus up to 29, so the windows never overlap
    // and a later version is always published later: w = 1 gives days 460 to 489.
    put(release, "published_at", timestamp(400 + 60 * w + draws.mod(30)));
    put(release, "notes", "Release **sintetica**.");
    put(release, "artifacts", std::move(artifacts));
    releases.push_back(std::move(release));
  }
  return releases;
}

}  // namespace

// Each call adds a fixed constant to the state and returns a copy of it mixed by xor-shifts and
// multiplications, so equal seeds give equal sequences; unsigned arithmetic wraps modulo 2^64.
std::uint64_t SplitMix64::next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string_view to_string(GeneratorError error) {
  switch (error) {
    case GeneratorError::too_few_products:
      return "too few products to fill a generated bundle with distinct items";
  }
  // Reached only for values outside the enumerators handled above.
  return "unknown generator error";
}

// days counts whole days after a fixed UTC base, so timestamp(2) is the base plus 172,800 seconds.
std::string timestamp(std::uint64_t days) {
  // Parsed once on the first call and reused after that.
  static const std::int64_t base =
      dunverra_core::time::UtcTimestamp::parse("2024-11-01T09:00:00Z")->unix_seconds();
  return dunverra_core::time::UtcTimestamp::from_unix_seconds(
             base + static_cast<std::int64_t>(days) * SECONDS_PER_DAY)
      .text();
}

namespace {

std::vector<std::string> product_ids(std::size_t count) {
  std::vector<std::string> ids;
  ids.reserve(count);
  // ids[0] is demo-gen-0001, and bundles refer to other products by these ids.
  for (std::size_t n = 1; n <= count; ++n) ids.push_back("demo-gen-" + padded(n));
  return ids;
}

// The next product's documents: its own draws, then its releases' draws.
tl::expected<ProductDocuments, GeneratorError> next_product(Draws& draws, std::size_t number,
                                                            const std::vector<std::string>& ids) {
  auto product = product_json(draws, number, ids);
  if (!product) return tl::unexpected(product.error());
  const std::string& id = ids[number - 1];
  std::vector<Json> releases;
  // Bundles get no releases and consume no release draws.
  if (!product->bundle) releases = releases_json(draws, id);
  return ProductDocuments{id, std::move(product->document), std::move(releases)};
}

// position is zero-based and only appears in error messages.
void read_into(GeneratedCatalog& catalog, const ProductDocuments& entry, std::size_t position) {
  using dunverra_core::manifest::product::product_from_value;
  using dunverra_core::manifest::release::release_manifest_from_value;
  auto product = product_from_value(entry.product);
  if (!product) {
    stop("generated product " + std::to_string(position) + ": " +
         dunverra_core::manifest::to_string(product.error()));
  }
  // The product is appended before its releases are parsed, so releases in the catalog follow
  // product order.
  catalog.products.push_back(std::move(*product));
  for (const Json& document : entry.releases) {
    auto release = release_manifest_from_value(document);
    if (!release) {
      stop("generated release of " + entry.product_id + ": " +
           dunverra_core::manifest::to_string(release.error()));
    }
    catalog.releases.push_back(std::move(*release));
  }
}

}  // namespace

tl::expected<std::vector<ProductDocuments>, GeneratorError> generate_documents(std::size_t count,
                                                                               std::uint64_t seed) {
  // This function and generate_catalog build the same ids and draw in the same order, so for one
  // count and seed they yield the same content.
  const std::vector<std::string> ids = product_ids(count);
  Draws draws(seed);
  std::vector<ProductDocuments> documents;
  documents.reserve(count);
  // A count of 0 returns an empty list without drawing, and the first failing bundle aborts the
  // whole run.
  for (std::size_t n = 1; n <= count; ++n) {
    auto entry = next_product(draws, n, ids);
    if (!entry) return tl::unexpected(entry.error());
    documents.push_back(std::move(*entry));
  }
  return documents;
}

// Applies the same parsing as generate_catalog, but to documents already held in memory; positions
// are zero-based, as they are there.
GeneratedCatalog read_documents(const std::vector<ProductDocuments>& documents) {
  GeneratedCatalog catalog;
  catalog.products.reserve(documents.size());
  for (std::size_t position = 0; position < documents.size(); ++position) {
    read_into(catalog, documents[position], position);
  }
  return catalog;
}

// Each product's documents are read as soon as they are drawn and then
// dropped, so that the whole set never has to be held at once.
tl::expected<GeneratedCatalog, GeneratorError> generate_catalog(std::size_t count,
                                                                std::uint64_t seed) {
  const std::vector<std::string> ids = product_ids(count);
  Draws draws(seed);
  GeneratedCatalog catalog;
  catalog.products.reserve(count);
  for (std::size_t n = 1; n <= count; ++n) {
    auto entry = next_product(draws, n, ids);
    if (!entry) return tl::unexpected(entry.error());
    read_into(catalog, *entry, n - 1);
  }
  return catalog;
}

}  // namespace dunverra_mock::generator
