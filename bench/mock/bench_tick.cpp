// A tick with nothing to do, on the demo catalog and on the large catalog of
// 1016 products: the catalog view is kept by identity, so a tick that finds
// no new catalog data copies nothing and both should cost the same.
#include <benchmark/benchmark.h>

#include <memory>

#include "dunverra/mock/clock.hpp"
#include "dunverra/mock/launcher.hpp"

namespace {

using dunverra_mock::launcher::MockLauncherBackend;
using dunverra_mock::launcher::MockLauncherOptions;

std::unique_ptr<MockLauncherBackend> demo_backend(bool large_catalog) {
  auto backend = std::make_unique<MockLauncherBackend>(MockLauncherOptions::embedded(
      {*dunverra_core::target::OsVersion::parse("14.5"), dunverra_core::target::Os::macos,
       dunverra_core::target::HostArch::arm64},
      "/tmp/downloads", std::make_unique<dunverra_mock::clock::SystemClock>()));
  dunverra_ipc::launcher::DevStatePatch patch;
  patch.large_catalog = large_catalog;
  (void)backend->update_dev_state(patch);
  return backend;
}

void BM_Tick(benchmark::State& state) {
  const auto backend = demo_backend(state.range(0) != 0);
  for (auto _ : state) backend->tick();
  state.SetLabel(state.range(0) != 0 ? "large catalog" : "demo catalog");
}

BENCHMARK(BM_Tick)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
