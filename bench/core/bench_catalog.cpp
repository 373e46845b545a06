// Reading a catalog of 1000 products and their 1000 releases: parsing the
// JSON texts alone, against parsing them and validating each document into
// its record. Validation should add at most half the parse time.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/manifest/release.hpp"

namespace {

constexpr int kProducts = 1000;

using Json = nlohmann::json;

// A made-up 64-character hex string that changes with n; character i is kHex[(7n + 13i) % 16]. For
// n = 1 it starts "74", from 7 % 16 and 20 % 16.
std::string digest(int n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (std::size_t i = 0; i < hex.size(); ++i) hex[i] = kHex[(n * 7 + i * 13) % 16];
  return hex;
}

std::string product_id(int n) {
  return "product-" + std::to_string(n);
}

// A product with every list filled the way the shipped catalog fills it.
Json product(int n) {
  // Fields vary with n: every tenth product is standalone, odd n are reverb, every seventh is
  // free. So n = 0 is a free standalone dynamics product.
  const std::string id = product_id(n);
  Json gallery = Json::array();
  for (int i = 0; i < 4; ++i) {
    // Four gallery images per product, with digests from n*10 to n*10+3, so they differ from the
    // icon's digest(n).
    gallery.push_back({{"reference", "media/" + digest(n * 10 + i) + ".webp"},
                       {"alt", "Screenshot " + std::to_string(i + 1) + " of the editor"}});
  }
  return {
      {"schema_version", 1},
      {"product_id", id},
      {"title", "Product " + std::to_string(n)},
      {"kind", n % 10 == 0 ? "standalone" : "plugin"},
      {"category", n % 2 ? "reverb" : "dynamics"},
      {"access", n % 7 == 0 ? "free" : "paid"},
      {"status", "published"},
      {"listed_at", "2024-05-01T12:00:00Z"},
      {"summary", "A warm, musical processor for mixing and mastering sessions."},
      {"description", "**Product " + std::to_string(n) +
                          "** brings _analogue_ character to every track.\n\n"
                          "- Three modes tuned on classic hardware\n"
                          "- Zero-latency processing with *oversampling*\n"
                          "- Presets by working engineers\n\n"
                          "Read the [manual](https://docs.dunverra.help/" +
                          id + ") or visit the [product page](https://www.dunverra.com/products/" +
                          id + ") for audio examples and the full list of changes."},
      {"formats", {"vst3", "au", "clap"}},
      {"requirements", {"macOS 11 or later", "Windows 10 or later", "4 GB of memory"}},
      {"tags", {"analog", "mixing", "mastering"}},
      {"media",
       {{"icon", {{"reference", "media/" + digest(n) + ".png"}, {"alt", "Product icon"}}},
        {"gallery", gallery}}},
      {"site_product_slug", id},
      {"site_url", "https://www.dunverra.com/products/" + id},
  };
}

// n fixes both the size (50000000 + n) and the digest. min_os is "11.0" for macos and "10.0.19041"
// for anything else.
Json artifact(int n, const char* os, const char* arch, const char* format) {
  return {{"os", os},
          {"arch", arch},
          {"format", format},
          {"install_method", "approved-installer-adapter"},
          {"size_bytes", 50000000 + n},
          {"sha256", digest(n)},
          {"download_reference", "packages/" + product_id(n) + "/2.1.0/installer." + format},
          {"min_os", std::string(os) == "macos" ? "11.0" : "10.0.19041"}};
}

// The version's last digit is n % 10 and every fifth release is beta. Its four artifacts use n to
// n+3, so neighbouring releases share digests.
Json release(int n) {
  return {{"schema_version", 1},
          {"product_id", product_id(n)},
          {"version", "2.1." + std::to_string(n % 10)},
          {"channel", n % 5 == 0 ? "beta" : "stable"},
          {"published_at", "2024-06-01T08:30:00.125Z"},
          {"notes",
           "Fixes a crash when *loading* presets from older versions.\n\n"
           "- Lower CPU use on **Apple silicon**\n- New resizable editor\n\n"
           "See the [release notes](https://www.dunverra.com/releases)."},
          {"artifacts",
           {artifact(n, "macos", "universal", "pkg"), artifact(n + 1, "macos", "x64", "dmg"),
            artifact(n + 2, "windows", "x64", "exe"), artifact(n + 3, "windows", "arm64", "msi")}}};
}

// Holds the documents as dumped text, so every benchmark parses the same bytes. bytes adds both
// texts' sizes for the throughput.
struct Catalog {
  std::vector<std::string> products;
  std::vector<std::string> releases;
  std::size_t bytes = 0;

  Catalog() {
    for (int n = 0; n < kProducts; ++n) {
      products.push_back(product(n).dump());
      releases.push_back(release(n).dump());
      bytes += products.back().size() + releases.back().size();
    }
  }
};

const Catalog& catalog() {
  static const Catalog instance;
  return instance;
}

// With exceptions off and no callback, a malformed text yields a discarded value instead of
// throwing; the validators in the benchmarks then see that value.
Json parse(const std::string& text) {
  return Json::parse(text, nullptr, false);
}

void BM_ParseOnly(benchmark::State& state) {
  const Catalog& c = catalog();
  for (auto _ : state) {
    for (std::size_t i = 0; i < c.products.size(); ++i) {
      Json product = parse(c.products[i]);
      Json release = parse(c.releases[i]);
      benchmark::DoNotOptimize(product);
      benchmark::DoNotOptimize(release);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

// The first refused document marks the run as failed and returns, so no partial timing is reported
// as valid.
void BM_ParseAndValidate(benchmark::State& state) {
  using dunverra_core::manifest::product::product_from_value;
  using dunverra_core::manifest::release::release_manifest_from_value;
  const Catalog& c = catalog();
  for (auto _ : state) {
    for (std::size_t i = 0; i < c.products.size(); ++i) {
      auto product = product_from_value(parse(c.products[i]));
      auto release = release_manifest_from_value(parse(c.releases[i]));
      if (!product || !release) {
        state.SkipWithError("a catalog document was refused");
        return;
      }
      benchmark::DoNotOptimize(product);
      benchmark::DoNotOptimize(release);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

// The validation alone, on documents parsed beforehand.
void BM_ValidateOnly(benchmark::State& state) {
  using dunverra_core::manifest::product::product_from_value;
  using dunverra_core::manifest::release::release_manifest_from_value;
  const Catalog& c = catalog();
  // Parsing happens before the timing loop, so only the two validators are measured. The results
  // are not checked here.
  std::vector<Json> products;
  std::vector<Json> releases;
  for (std::size_t i = 0; i < c.products.size(); ++i) {
    products.push_back(parse(c.products[i]));
    releases.push_back(parse(c.releases[i]));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < products.size(); ++i) {
      auto product = product_from_value(products[i]);
      auto release = release_manifest_from_value(releases[i]);
      benchmark::DoNotOptimize(product);
      benchmark::DoNotOptimize(release);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

// Each runs for at least two seconds. Comparing ParseAndValidate with ParseOnly shows validation's
// share of the time.
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseAndValidate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ValidateOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
