// The package engine against what it is built from:
// - a 1 GiB package through the engine without a limit, side by side with
//   PackageDownloader alone on the same grant (the engine's download phase
//   should reach at least 90% of its rate), and with a bandwidth limit (the
//   achieved rate should be within 5% of it), with this process's peak memory;
// - a 100 MB disk image from the start to "completed" (download, verify,
//   install into plug-in folders, confirm), against the same steps by hand
//   with the curl command line, sha256sum, 7zz and cp.
//
// The cloud stand-in runs in a child process, so that this process's peak
// resident size is the engine's alone.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dunverra/cloud/download.hpp"
#include "dunverra/core/platform/installer.hpp"
#include "dunverra/core/platform/linux_host/disk_image.hpp"
#include "dunverra/core/platform/linux_host/spawn.hpp"
#include "dunverra/mock/package_downloads.hpp"
#include "dunverra/standin/process.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace download = dunverra_cloud::download;
namespace public_api = dunverra_cloud::public_api;
namespace types = dunverra_cloud::types;
namespace platform = dunverra_core::platform;
using namespace dunverra_mock;
using namespace dunverra_mock::package_downloads;
using dunverra_ipc::launcher::DownloadState;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kFullSize = 1024 * kMiB;
constexpr std::uint64_t kImagePayload = 100'000'000;
// Below what loopback reaches on a busy machine, so the limit is what holds the rate.
constexpr std::uint64_t kLimit = 32 * kMiB;  // bytes per second

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_resident_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

bool run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  int status = 0;
  return ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
         ::waitpid(child, &status, 0) == child && status == 0;
}

// A disk image of one VST3 bundle whose binary holds `payload` random bytes.
fs::path make_image(const fs::path& work, std::uint64_t payload) {
  const fs::path stage = work / "stage";
  dunverra_testing::write_file(stage / "Bench.vst3/Contents/Info.plist", "<plist/>");
  // Written in pieces: the whole payload in memory would be this process's peak.
  fs::create_directories(stage / "Bench.vst3/Contents/MacOS");
  std::ofstream binary(stage / "Bench.vst3/Contents/MacOS/Bench", std::ios::binary);
  for (std::uint64_t written = 0; written < payload; written += kMiB) {
    const auto piece =
        dunverra_testing::pseudo_random_bytes(std::min(kMiB, payload - written), written + 3);
    binary.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  binary.close();
  if (!binary) std::abort();
  const fs::path image = work / "bench-image.dmg";
  if (!run_program(
          {"xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", image.string(), stage.string()})) {
    std::abort();
  }
  fs::remove_all(stage);
  return image;
}

// The cloud stand-in with "bench-full" (1 GiB of random bytes) and
// "bench-image" (the disk image file).
std::function<void(dunverra_standin::cloud::CloudStandin&)> offer_packages(fs::path image) {
  return [image = std::move(image)](dunverra_standin::cloud::CloudStandin& standin) {
    standin.add_package({"bench-full", "1.0.0", "macos", "arm64", "bench-full-1.0.0.dmg",
                         dunverra_testing::pseudo_random_bytes(kFullSize, 7), false});
    standin.add_package({"bench-image", "1.0.0", "macos", "arm64", "bench-image-1.0.0.dmg",
                         dunverra_testing::read_file(image), false});
  };
}

download::PackageDownloader downloader_for(const std::string& base) {
  auto client = dunverra_cloud::client::ApiClient::create(base);
  return std::move(*download::PackageDownloader::create(std::move(*client)));
}

// Puts a new bundle into the plug-in folder, as an installation would.
class TouchInstaller final : public platform::PackageInstaller {
 public:
  explicit TouchInstaller(fs::path folder) : folder_(std::move(folder)) {}
  tl::expected<platform::InstallerExit, platform::InstallerError> run_installer(
      const fs::path&, const dunverra_core::hash::Sha256Digest&) override {
    dunverra_testing::write_file(folder_ / ("Touch" + std::to_string(++count_) + ".vst3/x"), "x");
    return platform::InstallerExit{0};
  }

 private:
  fs::path folder_;
  int count_ = 0;
};

// The Linux installer, with the plug-in folders of a home folder of our own.
class HomeInstaller final : public platform::PackageInstaller {
 public:
  explicit HomeInstaller(fs::path home) : home_(std::move(home)) {}
  tl::expected<platform::InstallerExit, platform::InstallerError> run_installer(
      const fs::path& package, const dunverra_core::hash::Sha256Digest& expected) override {
    platform::linux_host::SpawnRunner runner;
    platform::linux_host::SevenZipImages images(runner);
    const platform::installer::Opener opener = [](const fs::path&) {
      return tl::expected<platform::InstallerExit, platform::InstallerError>(
          platform::InstallerExit{1});
    };
    return platform::installer::run_installer_with(
        package, expected, opener, platform::installer::BundleDestinations::of_user(home_), images);
  }

 private:
  fs::path home_;
};

struct Setup {
  dunverra_testing::TempDir dir{"dunverra-bench-engine"};
  fs::path image = make_image(dir.path(), kImagePayload);
  dunverra_standin::cloud::StandinProcess standin{offer_packages(image)};
  fs::path home = dir.path() / "home";
  fs::path vst3 = home / "Library/Audio/Plug-Ins/VST3";
  fs::path components = home / "Library/Audio/Plug-Ins/Components";

  public_api::DownloadGrant grant(const std::string& product) const {
    auto grant =
        downloader_for(standin.base_url())
            .authorize({*types::ProductId::try_from(product), *types::Semver::try_from("1.0.0"),
                        dunverra_core::target::Os::macos, dunverra_core::target::Arch::arm64});
    if (!grant) std::abort();
    return std::move(*grant);
  }

  StartRequest request(const std::string& product) const {
    const auto granted = grant(product);
    StartRequest request;
    request.product_id = product;
    request.title = product;
    request.version = dunverra_core::version::parse_version("1.0.0").value();
    request.package =
        PackageSpec{*dunverra_core::hash::Sha256Digest::from_hex(granted.sha256.text()),
                    granted.size_bytes,
                    dunverra_core::manifest::release::ArtifactFormat::dmg,
                    dunverra_core::target::Arch::arm64,
                    dunverra_core::target::Os::macos,
                    false};
    return request;
  }

  std::unique_ptr<PackageDownloads> engine(std::unique_ptr<platform::PackageInstaller> installer) {
    return std::make_unique<PackageDownloads>(PackageEngine{downloader_for(standin.base_url()),
                                                            dir.path() / "packages",
                                                            std::move(installer),
                                                            {vst3, components},
                                                            std::chrono::milliseconds(5000)});
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// Times of one task: until it left "downloading", and until it ended.
struct Run {
  double download_s = 0;
  double total_s = 0;
  bool completed = false;
};

Run run_task(PackageDownloads& engine, const StartRequest& request) {
  const auto started = Clock::now();
  const std::string id = engine.start(request)->task_id;
  Run run;
  for (;;) {
    const auto task = engine.task(id);
    if (run.download_s == 0 && task->state != DownloadState::Downloading) {
      run.download_s = seconds_since(started);
    }
    if ((task->state == DownloadState::Completed || task->state == DownloadState::Failed) &&
        engine.idle()) {
      run.total_s = seconds_since(started);
      run.completed = task->state == DownloadState::Completed;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void forget_package(const StartRequest& request) {
  std::error_code ignored;
  fs::remove_all(setup().dir.path() / "packages" / request.product_id, ignored);
}

// Times the downloader alone on the bytes of `request`'s package: one fetch
// into a fresh file, in seconds.
double fetch_alone(const StartRequest& request) {
  Setup& s = setup();
  static const auto downloader = downloader_for(s.standin.base_url());
  const auto grant = s.grant(request.product_id);
  const auto path = s.dir.path() / "alone.part";
  fs::remove(path);
  const auto started = Clock::now();
  const auto fetched = downloader.fetch(grant, path, [](std::uint64_t) { return true; });
  const double took = seconds_since(started);
  fs::remove(path);
  return fetched ? took : 0;
}

// Each iteration downloads the package through the engine and through the
// downloader alone, one after the other; the time is the engine's download
// phase. Arg: the limit in bytes per second, 0 for none.
void BM_Engine1GiB(benchmark::State& state) {
  Setup& s = setup();
  const auto request = s.request("bench-full");
  auto engine = s.engine(std::make_unique<TouchInstaller>(s.vst3));
  const auto limit = static_cast<std::uint64_t>(state.range(0));
  engine->set_limit(limit);
  (void)fetch_alone(request);  // untimed: the first answers of a fresh stand-in are slower
  double engine_s = 0;
  double alone_s = 0;
  for (auto _ : state) {
    forget_package(request);
    const Run run = run_task(*engine, request);
    if (!run.completed) state.SkipWithError("the task failed");
    state.SetIterationTime(run.download_s);
    engine_s += run.download_s;
    if (limit == 0) {
      const double alone = fetch_alone(request);
      if (alone == 0) state.SkipWithError("the downloader failed");
      alone_s += alone;
    }
  }
  forget_package(request);
  const double size = static_cast<double>(kFullSize) * state.iterations();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFullSize));
  state.counters["peak_rss_MiB"] = peak_resident_mib();
  if (limit > 0) {
    state.counters["rate_vs_limit"] = size / engine_s / static_cast<double>(limit);
  } else {
    state.counters["alone_MiB_s"] = size / alone_s / kMiB;
    state.counters["engine_vs_alone"] = alone_s / engine_s;
  }
}

void remove_installed() {
  std::error_code ignored;
  fs::remove_all(setup().home, ignored);
}

void BM_EngineDiskImage100MB(benchmark::State& state) {
  Setup& s = setup();
  const auto request = s.request("bench-image");
  auto engine = s.engine(std::make_unique<HomeInstaller>(s.home));
  for (auto _ : state) {
    state.PauseTiming();
    forget_package(request);
    remove_installed();
    state.ResumeTiming();
    const Run run = run_task(*engine, request);
    if (!run.completed) state.SkipWithError("the task failed");
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * request.package->size_bytes));
}

void BM_ByHandDiskImage100MB(benchmark::State& state) {
  Setup& s = setup();
  const auto grant = s.grant("bench-image");
  const std::string url = s.standin.base_url() + "/v1/downloads/" + grant.grant.text();
  const fs::path file = s.dir.path() / "by-hand.dmg";
  const fs::path mount = s.dir.path() / "by-hand-mount";
  const fs::path sums = s.dir.path() / "by-hand.sha256";
  dunverra_testing::write_file(sums, grant.sha256.text() + "  " + file.string() + "\n");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(file);
    fs::remove_all(mount);
    remove_installed();
    fs::create_directories(s.vst3);
    state.ResumeTiming();
    const bool ok =
        run_program(
            {"curl", "--silent", "--fail", "--noproxy", "*", "--output", file.string(), url}) &&
        run_program({"sha256sum", "--quiet", "--check", sums.string()}) &&
        run_program({"7zz", "x", "-y", "-bd", "-bso0", "-o" + mount.string(), file.string()}) &&
        run_program({"cp", "-a", (mount / "Bench.vst3").string(), s.vst3.string()});
    if (!ok) state.SkipWithError("a step failed");
    state.PauseTiming();
    fs::remove_all(mount);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * grant.size_bytes));
}

}  // namespace

BENCHMARK(BM_Engine1GiB)
    ->ArgName("limit")
    ->Arg(0)
    ->Arg(kLimit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(BM_EngineDiskImage100MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ByHandDiskImage100MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
