// A snapshot of plug-in folders is taken every 500 ms while an installation is
// watched: its cost for a folder of typical bundles (a few dozen files each)
// and for one pathological bundle that hits the 10,000-file cap.
#include <benchmark/benchmark.h>

#include "dunverra/core/plugin_scan.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using dunverra_core::plugin_scan::PluginSnapshot;

// `bundles` bundles of 40 files in 4 nested folders.
void BM_SnapshotOfTypicalFolder(benchmark::State& state) {
  dunverra_testing::TempDir dir("dunverra-bench-scan");
  const auto bundles = state.range(0);
  for (int b = 0; b < bundles; ++b) {
    const fs::path bundle = dir.path() / ("Plugin" + std::to_string(b) + ".vst3");
    for (int f = 0; f < 40; ++f) {
      dunverra_testing::write_file(
          bundle / "Contents" / ("d" + std::to_string(f % 4)) / ("f" + std::to_string(f)), "x");
    }
  }
  for (auto _ : state) {
    auto snapshot = PluginSnapshot::take({dir.path()}, "vst3");
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["bundles"] = static_cast<double>(bundles);
  state.counters["files"] = static_cast<double>(bundles * 40);
}
BENCHMARK(BM_SnapshotOfTypicalFolder)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SnapshotOfHugeBundle(benchmark::State& state) {
  dunverra_testing::TempDir dir("dunverra-bench-scan");
  for (int f = 0; f < 20'000; ++f)
    dunverra_testing::write_file(dir.path() / "Huge.vst3" / ("f" + std::to_string(f)), "x");
  for (auto _ : state) {
    auto snapshot = PluginSnapshot::take({dir.path()}, "vst3");
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_SnapshotOfHugeBundle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
