// A catalog snapshot of 1000 products with three releases each, served by the
// local cloud stand-in: fetched and validated by the client (strict record
// reader, then every manifest through its reader into catalog data), against
// the floor of fetching the same bytes with the curl command line and only
// parsing them as generic JSON.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "dunverra/cloud/catalog.hpp"
#include "dunverra/cloud/client.hpp"
#include "dunverra/standin/catalog_fixture.hpp"
#include "dunverra/standin/cloud.hpp"

namespace {

namespace fixture = dunverra_standin::catalog_fixture;
using dunverra_cloud::client::ApiClient;

struct Fixture {
  dunverra_standin::cloud::CloudStandin standin;
  // Built once and served unchanged; the curl benchmark compares its fetched bytes against this
  // string.
  std::string body = fixture::snapshot(1, fixture::generated(1000, 3));
  // Declared after standin, so members initialize in that order and base_url is ready when the
  // client is created.
  ApiClient client = *ApiClient::create(standin.base_url());

  Fixture() { standin.set_snapshot(body); }
};

Fixture& fixture_instance() {
  static Fixture instance;
  return instance;
}

void BM_ClientFetchAndValidate(benchmark::State& state) {
  auto& f = fixture_instance();
  for (auto _ : state) {
    auto fetched = f.client.snapshot(std::nullopt);
    if (!fetched) throw std::runtime_error(fetched.error().display());
    // std::get throws std::bad_variant_access if the answer holds any other alternative than
    // Fetched.
    const auto& snapshot = *std::get<dunverra_cloud::client::Fetched>(*fetched).snapshot;
    auto [data, dropped] = dunverra_cloud::catalog::CatalogData::from_snapshot(snapshot);
    // 1000 products with three releases each should give 3000 releases and none dropped; any
    // refusal would make the timing measure a smaller catalog.
    if (dropped != 0 || data.releases.size() != 3000) throw std::runtime_error("fixture dropped");
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}

// The fetch without from_snapshot; the difference from the benchmark above is the cost of turning
// the snapshot into catalog data.
void BM_ClientFetchOnly(benchmark::State& state) {
  auto& f = fixture_instance();
  for (auto _ : state) {
    auto fetched = f.client.snapshot(std::nullopt);
    if (!fetched) throw std::runtime_error(fetched.error().display());
    benchmark::DoNotOptimize(fetched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}

void BM_CurlCommandLineAndParse(benchmark::State& state) {
  auto& f = fixture_instance();
  // --noproxy '*' keeps curl from routing the local request through a proxy set in the
  // environment.
  const std::string command =
      "curl -s --noproxy '*' " + f.standin.base_url() + "/v1/catalog/snapshot";
  std::string bytes;
  for (auto _ : state) {
    bytes.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run curl");
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, n);
    ::pclose(pipe);
    auto parsed = nlohmann::json::parse(bytes);
    benchmark::DoNotOptimize(parsed);
  }
  // Only the bytes of the last iteration are compared, after the timing loop.
  if (bytes != f.body) throw std::runtime_error("curl fetched other bytes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}

}  // namespace

BENCHMARK(BM_ClientFetchAndValidate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientFetchOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommandLineAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
