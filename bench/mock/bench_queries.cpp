// The read queries over the large development catalog (the demo products
// followed by 1000 generated ones) on a Mac with the demo account signed in:
// a catalog page (search, filter, sort and the answer's JSON) against writing
// the same page's JSON alone, the home feed and a product page. The query's
// own share should stay within the answer's serialisation time:
// BM_CatalogShare times the two in turn, pair by pair, and reports the median
// of the pairs' ratios (aim: at most 2).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "dunverra/ipc/json.hpp"
#include "dunverra/mock/data.hpp"
#include "dunverra/mock/generator.hpp"
#include "dunverra/mock/queries.hpp"

namespace {

namespace queries = dunverra_mock::queries;
namespace ipc = dunverra_ipc::launcher;
using dunverra_core::manifest::release::ReleaseManifest;
using dunverra_ipc::json::to_json_text;

constexpr std::size_t kGenerated = 1000;

// The backend's catalog view with the large-catalog switch on, and the demo
// account's rights and installed versions.
struct LargeCatalog {
  dunverra_mock::data::MockDataset data = dunverra_mock::data::load_or_stop();
  std::vector<dunverra_core::manifest::product::Product> products;
  std::map<std::string, std::vector<ReleaseManifest>, std::less<>> releases;
  std::map<std::string, queries::ProductEntitlement, std::less<>> rights;
  std::map<std::string, dunverra_core::version::Version, std::less<>> installed;

  LargeCatalog() {
    for (const auto& right : data.account.entitlements) {
      rights[right.product_id] = {right.status, right.source};
    }
    installed.insert(data.installed.begin(), data.installed.end());
    auto generated = *dunverra_mock::generator::generate_catalog(
        kGenerated, dunverra_mock::generator::BACKEND_SEED);
    products = data.products;
    products.insert(products.end(), generated.products.begin(), generated.products.end());
    for (const auto& release : data.releases) releases[release.product_id].push_back(release);
    for (auto& release : generated.releases) {
      releases[release.product_id].push_back(std::move(release));
    }
  }

  queries::QueryContext context() const {
    return {
        .products = products,
        .releases_of = [this](std::string_view id) -> dunverra_mock::views::Releases {
          auto found = releases.find(id);
          if (found == releases.end()) return {};
          return found->second;
        },
        .announcements = data.announcements,
        .now = *dunverra_core::time::UtcTimestamp::parse("2026-10-23T12:00:00Z"),
        .host = {*dunverra_core::target::OsVersion::parse("14.5"), dunverra_core::target::Os::macos,
                 dunverra_core::target::HostArch::arm64},
        .allow_beta = false,
        .offline = false,
        .links_allowed = true,
        .media_base = "dnvmedia://localhost/",
        .session_name = data.account.display_name,
        .source = {true, false, "2026-10-23T12:00:00Z", dunverra_ipc::common::DataOrigin::Embedded},
        .entitlement_of = [this](std::string_view id) -> queries::ProductEntitlement {
          auto found = rights.find(id);
          if (found == rights.end()) {
            return {dunverra_core::actions::Entitlement::not_owned, std::nullopt};
          }
          return found->second;
        },
        .installed_version_of =
            [this](std::string_view id) -> std::optional<dunverra_core::version::Version> {
          auto found = installed.find(id);
          if (found == installed.end()) return std::nullopt;
          return found->second;
        },
        .activity_of = [](std::string_view) { return std::uint8_t{0}; },
    };
  }
};

const LargeCatalog& large_catalog() {
  static const LargeCatalog catalog;
  return catalog;
}

// 0: the whole catalog, newest first; 1: the whole catalog by title; 2: a
// search with white space and capitals that keeps about one product in 16.
ipc::CatalogQuery query(std::int64_t which) {
  ipc::CatalogQuery q;
  if (which == 1) q.sort = ipc::CatalogSort::Title;
  if (which == 2) q.text = "  VERB ";
  return q;
}

void BM_CatalogPage(benchmark::State& state) {
  const auto context = large_catalog().context();
  const auto q = query(state.range(0));
  std::size_t items = 0;
  for (auto _ : state) {
    auto page = queries::catalog(context, q);
    items = page.items.size();
    auto text = to_json_text(page);
    benchmark::DoNotOptimize(text);
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_CatalogPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CatalogPageJsonOnly(benchmark::State& state) {
  const auto page = queries::catalog(large_catalog().context(), query(state.range(0)));
  for (auto _ : state) {
    auto text = to_json_text(page);
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(to_json_text(page).size());
}
BENCHMARK(BM_CatalogPageJsonOnly)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// CPU seconds of this thread: other load on a shared machine counts less
// than in wall time.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Work>
double seconds_of(Work work) {
  const double start = thread_seconds();
  work();
  return thread_seconds() - start;
}

void BM_CatalogShare(benchmark::State& state) {
  const auto context = large_catalog().context();
  const auto q = query(state.range(0));
  const auto answer = queries::catalog(context, q);
  std::vector<double> ratios;
  for (auto _ : state) {
    const double both = seconds_of([&] {
      auto text = to_json_text(queries::catalog(context, q));
      benchmark::DoNotOptimize(text);
    });
    const double json_only = seconds_of([&] {
      auto text = to_json_text(answer);
      benchmark::DoNotOptimize(text);
    });
    ratios.push_back(both / json_only);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_CatalogShare)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_Home(benchmark::State& state) {
  const auto context = large_catalog().context();
  for (auto _ : state) {
    auto text = to_json_text(queries::home(context));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Home)->Unit(benchmark::kMillisecond);

void BM_HomeJsonOnly(benchmark::State& state) {
  const auto feed = queries::home(large_catalog().context());
  for (auto _ : state) {
    auto text = to_json_text(feed);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_HomeJsonOnly)->Unit(benchmark::kMicrosecond);

// A demo product with three releases and a bundle that includes it: the
// "included in" lookup walks the whole list.
void BM_Product(benchmark::State& state) {
  const auto context = large_catalog().context();
  for (auto _ : state) {
    auto text = to_json_text(*queries::product(context, "demo-velluto-comp"));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Product)->Unit(benchmark::kMicrosecond);

void BM_ProductJsonOnly(benchmark::State& state) {
  const auto detail = *queries::product(large_catalog().context(), "demo-velluto-comp");
  for (auto _ : state) {
    auto text = to_json_text(detail);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ProductJsonOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// A page's answer text grows to about 640 KB. With glibc's defaults every
// iteration maps fresh pages for it and hands them back when it is freed, and
// on a virtual machine those page faults can outweigh the writing itself;
// keeping freed memory in the heap times the work of both sides instead.
int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
