// Loading the embedded demo dataset, as every backend construction does: the
// strict parse of its 53 documents, the catalog readers, the demo files'
// own readers and the cross-checks, against parsing the same texts alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "dunverra/mock/data.hpp"

namespace {

using dunverra_mock::data::DEMO_FILES;
using dunverra_mock::data::MockDataset;

std::int64_t demo_bytes() {
  std::int64_t bytes = 0;
  for (const auto& file : DEMO_FILES) bytes += static_cast<std::int64_t>(file.text.size());
  return bytes;
}

void BM_ParseDemoTextsOnly(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& file : DEMO_FILES) {
      auto value = nlohmann::json::parse(file.text, nullptr, false);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(state.iterations() * demo_bytes());
}

void BM_LoadDemoDataset(benchmark::State& state) {
  for (auto _ : state) {
    auto dataset = MockDataset::from_files(DEMO_FILES);
    if (!dataset) {
      state.SkipWithError("the demo dataset was refused");
      return;
    }
    benchmark::DoNotOptimize(dataset);
  }
  state.SetBytesProcessed(state.iterations() * demo_bytes());
}

BENCHMARK(BM_ParseDemoTextsOnly)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_LoadDemoDataset)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
