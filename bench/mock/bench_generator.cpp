// The large development catalog of 1000 generated products: drawing and
// building the documents and reading them into records, against reading the
// same documents alone. The generator's own share should stay under half of
// the readers' time: BM_GeneratorShare times the two in turn, pair by pair,
// and reports the median of the pairs' ratios (aim: under 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "dunverra/mock/generator.hpp"

namespace {

using namespace dunverra_mock::generator;

constexpr std::size_t kProducts = 1000;

void BM_GenerateAndValidate(benchmark::State& state) {
  for (auto _ : state) {
    auto catalog = generate_catalog(kProducts, BACKEND_SEED);
    benchmark::DoNotOptimize(catalog);
  }
}
BENCHMARK(BM_GenerateAndValidate)->Unit(benchmark::kMillisecond);

void BM_ValidateOnly(benchmark::State& state) {
  const auto documents = *generate_documents(kProducts, BACKEND_SEED);
  for (auto _ : state) {
    auto catalog = read_documents(documents);
    benchmark::DoNotOptimize(catalog);
  }
}
BENCHMARK(BM_ValidateOnly)->Unit(benchmark::kMillisecond);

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

void BM_GeneratorShare(benchmark::State& state) {
  const auto documents = *generate_documents(kProducts, BACKEND_SEED);
  std::vector<double> ratios;
  for (auto _ : state) {
    const double both = seconds_of([] {
      auto catalog = generate_catalog(kProducts, BACKEND_SEED);
      benchmark::DoNotOptimize(catalog);
    });
    const double readers = seconds_of([&] {
      auto catalog = read_documents(documents);
      benchmark::DoNotOptimize(catalog);
    });
    ratios.push_back(both / readers);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_GeneratorShare)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
