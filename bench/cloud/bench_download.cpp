// A 1 GiB package from the local cloud stand-in through PackageDownloader,
// against the curl command line fetching the same URL into a file (as it is,
// and flushed to the disk afterwards, as the downloader flushes its file);
// the downloader's peak memory; and a resume after the connection drops at
// 50%, which must transfer only the missing half.
//
// The stand-in runs in a child process, so that this process's peak
// resident size is the downloader's alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "dunverra/cloud/download.hpp"
#include "dunverra/standin/process.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

extern char** environ;

namespace {

namespace download = dunverra_cloud::download;
namespace public_api = dunverra_cloud::public_api;
namespace types = dunverra_cloud::types;
namespace http = dunverra_testing::http_server;

constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kFullSize = 1024 * kMiB;
constexpr std::uint64_t kDropSize = 256 * kMiB;

// The cloud stand-in with two packages: "bench-full" (1 GiB) and
// "bench-drop" (256 MiB), every whole-file answer of which is cut at half its
// size; ranged answers go through.
void offer_packages(dunverra_standin::cloud::CloudStandin& standin) {
  standin.add_package({"bench-full", "1.0.0", "macos", "universal", "Full.pkg",
                       dunverra_testing::pseudo_random_bytes(kFullSize, 7), false});
  const std::string drop_etag =
      "\"" +
      standin.add_package({"bench-drop", "1.0.0", "macos", "universal", "Drop.pkg",
                           dunverra_testing::pseudo_random_bytes(kDropSize, 11), false}) +
      "\"";
  standin.tamper_next(
      "/v1/downloads/",
      [drop_etag](http::Response& response) {
        const auto etag = http::find_header(response.headers, "etag");
        if (response.status == 200 && etag == drop_etag) response.fault.drop_at = kDropSize / 2;
      },
      SIZE_MAX);
}

struct Setup {
  dunverra_standin::cloud::StandinProcess standin{offer_packages};
  dunverra_testing::TempDir dir{"dunverra-bench-download"};
  download::PackageDownloader downloader = [this] {
    auto client = dunverra_cloud::client::ApiClient::create(standin.base_url());
    return std::move(*download::PackageDownloader::create(std::move(*client)));
  }();

  public_api::DownloadGrant grant(std::string product) const {
    auto grant = downloader.authorize(
        {*types::ProductId::try_from(std::move(product)), *types::Semver::try_from("1.0.0"),
         dunverra_core::target::Os::macos, dunverra_core::target::Arch::universal});
    if (!grant) std::abort();
    return std::move(*grant);
  }
  std::string url(const public_api::DownloadGrant& grant) const {
    return standin.base_url() + "/v1/downloads/" + grant.grant.text();
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// CPU seconds (user and system) so far of this process (RUSAGE_SELF) or of
// its waited-for children (RUSAGE_CHILDREN).
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peak_resident_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void BM_PackageDownloader1GiB(benchmark::State& state) {
  Setup& s = setup();
  const auto grant = s.grant("bench-full");
  const auto path = s.dir.path() / "full.part";
  // One untimed transfer first: the first answers of a fresh stand-in are slower.
  (void)s.downloader.fetch(grant, path, [](std::uint64_t) { return true; });
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    const auto fetched = s.downloader.fetch(grant, path, [](std::uint64_t) { return true; });
    if (!fetched) state.SkipWithError(fetched.error().message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFullSize));
  state.counters["peak_rss_MiB"] = peak_resident_mib();
  state.counters["cpu_s_per_GiB"] = (cpu_seconds(RUSAGE_SELF) - cpu_before) / state.iterations();
}

void BM_CurlCommandLine1GiB(benchmark::State& state) {
  Setup& s = setup();
  const std::string url = s.url(s.grant("bench-full"));
  const std::string path = (s.dir.path() / "curl.out").string();
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    const char* argv[] = {"curl",     "--silent",   "--fail",    "--noproxy", "*",
                          "--output", path.c_str(), url.c_str(), nullptr};
    pid_t child = -1;
    int status = 0;
    if (::posix_spawnp(&child, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        ::waitpid(child, &status, 0) != child || status != 0) {
      state.SkipWithError("curl failed");
    }
    if (state.range(0) == 1) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("fsync failed");
      ::close(fd);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFullSize));
  state.counters["cpu_s_per_GiB"] =
      (cpu_seconds(RUSAGE_CHILDREN) - cpu_before) / state.iterations();
}

void BM_ResumeAfterDropAtHalf(benchmark::State& state) {
  Setup& s = setup();
  const auto grant = s.grant("bench-drop");
  const auto path = s.dir.path() / "drop.part";
  std::uint64_t resumed_from = 0;
  std::uint64_t transferred = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    const auto dropped = s.downloader.fetch(grant, path, [](std::uint64_t) { return true; });
    if (dropped || dropped.error().kind != download::DownloadFailure::Kind::Network) {
      state.SkipWithError("the first transfer was not cut");
    }
    std::optional<std::uint64_t> first;
    std::uint64_t last = 0;
    state.ResumeTiming();
    const auto resumed = s.downloader.fetch(grant, path, [&](std::uint64_t bytes) {
      if (!first) first = bytes;
      last = bytes;
      return true;
    });
    if (!resumed) state.SkipWithError(resumed.error().message().c_str());
    resumed_from = first.value_or(0);
    transferred = last - resumed_from;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transferred));
  state.counters["size_MiB"] = static_cast<double>(kDropSize) / kMiB;
  state.counters["resumed_from_MiB"] = static_cast<double>(resumed_from) / kMiB;
  state.counters["transferred_MiB"] = static_cast<double>(transferred) / kMiB;
}

}  // namespace

// The downloader runs first, so the peak it reports is its own.
BENCHMARK(BM_PackageDownloader1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlCommandLine1GiB)
    ->ArgName("flushed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ResumeAfterDropAtHalf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
