#include "dunverra/mock/package_downloads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "dunverra/cloud/account.hpp"
#include "dunverra/cloud/testing/transport.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/core/platform/installer.hpp"
#include "dunverra/core/platform/linux_host/disk_image.hpp"
#include "dunverra/core/platform/linux_host/spawn.hpp"
#include "dunverra/standin/browser.hpp"
#include "dunverra/standin/catalog_fixture.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/standin/signin.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/http_server.hpp"
#include "dunverra/testing/temp_dir.hpp"
#include "launcher_support.hpp"

// Declared here so `spawn` can pass the test's own environment to the child process.
extern char** environ;

namespace dunverra_mock::package_downloads {
namespace {

namespace fs = std::filesystem;
namespace http = dunverra_testing::http_server;
namespace platform = dunverra_core::platform;
using dunverra_cloud::download::AccessToken;
using dunverra_cloud::download::PackageDownloader;
using dunverra_core::hash::sha256_bytes;
using dunverra_core::manifest::release::ArtifactFormat;
using dunverra_core::target::Arch;
using dunverra_core::target::Os;
using dunverra_ipc::launcher::DownloadError;
using dunverra_ipc::launcher::DownloadKind;
using dunverra_ipc::launcher::DownloadState;
using dunverra_ipc::launcher::DownloadTask;
using dunverra_mock::launcher::CustomerAccountSession;
using dunverra_standin::cloud::CloudStandin;
using dunverra_testing::pseudo_random_bytes;
using dunverra_testing::read_file;
using dunverra_testing::write_file;
using namespace std::chrono_literals;

// Every request in the first test must carry this as "Bearer customer-token".
constexpr const char* kToken = "customer-token";
// Upper bound for each polling loop; generous so slow machines pass, while a task that never ends
// still fails the test instead of hanging it.
constexpr auto kDeadline = 60s;

// Gives the downloader the same token on every call, so the engine tests need no sign-in; the
// backend test swaps in a real account instead.
class FixedToken final : public AccessToken {
 public:
  std::optional<std::string> access_token() override { return kToken; }
};

// What the platform installer would do with a disk image, but into the test's
// plug-in folders; a package inside the image (or a .pkg task) is handed to
// `opener`, which stands in for the system Installer application.
class FolderInstaller final : public platform::PackageInstaller {
 public:
  // The first path becomes the VST3 destination and the second the Components destination, in that
  // order.
  FolderInstaller(fs::path vst3, fs::path components, platform::installer::Opener opener)
      : destinations_{std::move(vst3), std::move(components)}, opener_(std::move(opener)) {}

  // Builds a fresh runner and image reader on each call and passes the package, expected digest,
  // opener and destinations to run_installer_with, returning its answer unchanged.
  tl::expected<platform::InstallerExit, platform::InstallerError> run_installer(
      const fs::path& package, const dunverra_core::hash::Sha256Digest& expected) override {
    platform::linux_host::SpawnRunner runner;
    platform::linux_host::SevenZipImages images(runner);
    return platform::installer::run_installer_with(package, expected, opener_, destinations_,
                                                   images);
  }

 private:
  platform::installer::BundleDestinations destinations_;
  platform::installer::Opener opener_;
};

// An installer with a fixed answer; a success may put a new bundle in place.
class ScriptedInstaller final : public platform::PackageInstaller {
 public:
  using Answer = tl::expected<platform::InstallerExit, platform::InstallerError>;
  // With no bundle folder, a successful answer puts nothing in place, which the engine reports as
  // InstallFailed after its wait (see the silent-installer tests).
  ScriptedInstaller(Answer answer, std::optional<fs::path> bundle_folder)
      : answer_(std::move(answer)), bundle_folder_(std::move(bundle_folder)) {}

  // The digest is ignored. The call is counted and the package recorded before answering, so tests
  // can check how often and with which file the engine installed.
  Answer run_installer(const fs::path& package, const dunverra_core::hash::Sha256Digest&) override {
    ++calls;
    last_package = package;
    // `answer_` is true for any InstallerExit, nonzero codes included, so the "installer exit 1"
    // row still writes a bundle. The file name carries the call count: the second call writes
    // Scripted2.vst3, so repeated installs never collide.
    if (answer_ && bundle_folder_) {
      write_file(*bundle_folder_ / ("Scripted" + std::to_string(calls.load()) + ".vst3") /
                     "Contents/Info.plist",
                 "<plist/>");
    }
    return answer_;
  }

  // Atomic because the engine's worker calls run_installer while the test thread reads the count;
  // last_package is read only after `settle` has seen the engine idle.
  std::atomic<int> calls{0};
  fs::path last_package;

 private:
  Answer answer_;
  std::optional<fs::path> bundle_folder_;
};

// A disk image made by xorriso from `files` (path inside the image -> bytes).
std::string make_image(const fs::path& work, const std::map<std::string, std::string>& files) {
  // Cleared first so files from an earlier image made in the same work folder cannot leak into
  // this one.
  const fs::path stage = work / "stage";
  fs::remove_all(stage);
  for (const auto& [name, bytes] : files) write_file(stage / name, bytes);
  const fs::path image = work / "image.dmg";
  platform::linux_host::SpawnRunner runner;
  // Rock Ridge (-R) keeps long, case-sensitive names such as Name.vst3/Contents/MacOS, which the
  // installer must find inside the image.
  const auto made = runner.run(
      "xorriso", {"-as", "mkisofs", "-quiet", "-R", "-o", image.string(), stage.string()},
      {.capture_stderr = true, .wait_limit = std::nullopt});
  // Only an EXPECT, so a failed build still returns whatever was read; the message shows the
  // tool's stderr or the spawn error.
  EXPECT_TRUE(made && made->exit && made->exit->success())
      << (made ? made->stderr_output : made.error().message());
  // Stage and image are removed so only the returned bytes remain and the next call starts from an
  // empty work folder.
  fs::remove_all(stage);
  std::string bytes = read_file(image);
  fs::remove(image);
  return bytes;
}

// A disk image holding one plug-in in both formats.
std::string plugin_image(const fs::path& work, const std::string& name) {
  // Each bundle gets an Info.plist and a binary; only the VST3 plist names the plug-in, so
  // installs of different images can be told apart.
  return make_image(work, {{name + ".vst3/Contents/Info.plist", "<plist>" + name + "</plist>"},
                           {name + ".vst3/Contents/MacOS/" + name, "vst3 binary"},
                           {name + ".component/Contents/Info.plist", "<plist/>"},
                           {name + ".component/Contents/MacOS/" + name, "au binary"}});
}

class PackageEngineTest : public ::testing::Test {
 public:
  // A package offered by the stand-in and the request that starts its task.
  struct Offer {
    StartRequest request;
    std::string bytes;
    // Derived by package_path: for "demo-nimbus" 1.2.0 dmg it is
    // packages/demo-nimbus/1.2.0/demo-nimbus-1.2.0.dmg.
    fs::path package;  // where the engine keeps it
    // The partial file next to `package`; what remains in it after a failure must be a prefix of
    // the bytes.
    fs::path part;
  };

  Offer offer(const std::string& product_id, std::string bytes,
              ArtifactFormat format = ArtifactFormat::dmg, bool paid = true,
              const std::string& version = "1.2.0") {
    cloud.add_package(
        {product_id, version, "macos", "arm64",
         product_id + "-" + version + "." + std::string(dunverra_core::to_text(format)), bytes,
         paid});
    Offer made;
    made.request.product_id = product_id;
    made.request.title = "Title of " + product_id;
    // `.value()` throws on an unparsable version; every caller passes a fixed valid one.
    made.request.version = dunverra_core::version::parse_version(version).value();
    made.request.kind = DownloadKind::Install;
    made.request.package =
        PackageSpec{sha256_bytes(bytes), bytes.size(), format, Arch::arm64, Os::macos, paid};
    made.bytes = std::move(bytes);
    // Uses the current `packages` member, so a test that reassigns it (the reuse rows) gets paths
    // in its own folder.
    made.package = package_path(packages, product_id, made.request.version, format);
    made.part = part_path(made.package);
    return made;
  }

  // `wait` goes to the engine unchanged. Tests shorten it where an installation shows nothing and
  // lengthen it to 1500 ms where the Installing state must be observed.
  PackageEngine config(std::unique_ptr<platform::PackageInstaller> installer,
                       std::chrono::milliseconds wait = 3000ms) {
    dunverra_cloud::testing::TestTransport transport;
    transport.request_timeout = 2s;  // a stalled answer fails soon
    auto client = dunverra_cloud::testing::make_client(cloud.base_url(), transport);
    auto downloader = PackageDownloader::create(std::move(*client));
    // The customer can be replaced later with with_customer, as the backend test does with a
    // signed-in account.
    return PackageEngine{std::move(*downloader).with_customer(std::make_shared<FixedToken>()),
                         packages,
                         std::move(installer),
                         {vst3, components},
                         wait};
  }

  // Shares the fixture's `opener`, so `opened` and `opener_exit` see every call the real installer
  // path makes.
  std::unique_ptr<FolderInstaller> folder_installer() {
    return std::make_unique<FolderInstaller>(vst3, components, opener);
  }

  // Heap-allocated because PackageDownloads is held and passed by reference in the helpers below.
  std::unique_ptr<PackageDownloads> engine_with(std::unique_ptr<platform::PackageInstaller> i,
                                                std::chrono::milliseconds wait = 3000ms) {
    return std::make_unique<PackageDownloads>(config(std::move(i), wait));
  }

  // Waits for a condition with a generous deadline, ticking the engine as the
  // backend's polling would: queued tasks start, completions are collected.
  bool eventually(PackageDownloads& engine, const std::function<bool()>& condition) {
    // Each pass calls `advance` before testing the condition, so queued tasks get their turn and
    // completions are appended to `handed` in the order the engine hands them. The condition is
    // tested once more after the deadline, so one met during the last 5 ms sleep still counts.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto& completed : engine.advance()) handed.push_back(std::move(completed));
      if (condition()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return condition();
  }

  // The task has ended (completed or failed) and its worker is gone.
  DownloadTask settle(PackageDownloads& engine, const std::string& id) {
    // Requiring `idle` as well as an end state keeps later disk checks from racing the worker's
    // cleanup. A task that has vanished yields a default DownloadTask.
    EXPECT_TRUE(eventually(engine,
                           [&] {
                             const auto task = engine.task(id);
                             return task &&
                                    (task->state == DownloadState::Completed ||
                                     task->state == DownloadState::Failed) &&
                                    engine.idle();
                           }))
        << "task " << id << " did not end";
    return engine.task(id).value_or(DownloadTask{});
  }

  // Download answers only; authorisations pass untouched.
  void tamper_downloads(std::function<void(http::Response&)> tamper, std::size_t times = 1) {
    // The "/v1/downloads/" rule also matches authorisations, whose path starts the same way; the
    // no-op rule on the authorisation path takes up to 1000 of them, so only fetches are tampered
    // with.
    cloud.tamper_next(
        "/v1/downloads/authorize", [](http::Response&) {}, 1000);
    cloud.tamper_next("/v1/downloads/", std::move(tamper), times);
  }
  // Same arrangement as tamper_downloads, but the fetch answer is replaced whole, for example by
  // an error status.
  void replace_downloads(http::Response response, std::size_t times = 1) {
    cloud.tamper_next(
        "/v1/downloads/authorize", [](http::Response&) {}, 1000);
    cloud.replace_next("/v1/downloads/", std::move(response), times);
  }
  std::size_t authorizations() const { return cloud.requests_to("/v1/downloads/authorize"); }
  // The prefix count includes authorisations, so subtracting them leaves only package fetches.
  std::size_t fetches() const { return cloud.requests_to("/v1/downloads/") - authorizations(); }
  // Range headers of every recorded request in order; a fetch without one started at byte 0, so
  // the count tells how many fetches resumed and the value tells from where.
  std::vector<std::string> ranges() const {
    std::vector<std::string> found;
    for (const auto& request : cloud.requests()) {
      if (auto range = request.header("range")) found.push_back(*range);
    }
    return found;
  }

  // Declared first because the path members below are initialised from it in declaration order.
  dunverra_testing::TempDir dir;
  fs::path packages = dir.path() / "packages";
  // Both plug-in folders sit under a home folder inside the temp dir, so installs never touch the
  // real user folders.
  fs::path vst3 = dir.path() / "home/Library/Audio/Plug-Ins/VST3";
  fs::path components = dir.path() / "home/Library/Audio/Plug-Ins/Components";
  // The stand-in for the system Installer: puts a bundle in place.
  std::atomic<int> opener_exit{0};
  std::atomic<int> opened{0};
  // Ignores the path it is given. It counts the call and puts FromInstaller.vst3 in place, so the
  // engine sees a new bundle after the hand-off.
  platform::installer::Opener opener = [this](const fs::path&) {
    ++opened;
    write_file(vst3 / "FromInstaller.vst3/Contents/Info.plist", "<plist/>");
    return tl::expected<platform::InstallerExit, platform::InstallerError>(
        platform::InstallerExit{opener_exit.load()});
  };
  std::vector<Completed> handed;  // by the engine's advance, in order
  CloudStandin cloud;
};

// `.value()` throws if the task is gone; used only where the task must still exist.
DownloadState state_of(const PackageDownloads& engine, const std::string& id) {
  return engine.task(id).value().state;
}

TEST_F(PackageEngineTest, DiskImageGoesFromQueuedToCompletedAndIsHandedOverOnce) {
  const Offer nimbus = offer("demo-nimbus", plugin_image(dir.path(), "Nimbus"));
  auto engine = engine_with(folder_installer());

  // With no other worker running, the task starts straight away in Downloading rather than Queued,
  // and bytes_total comes from the spec's size.
  const auto started = engine->start(nimbus.request).value();
  EXPECT_EQ(started.task_id, "pkg-1");
  EXPECT_EQ(started.state, DownloadState::Downloading);
  EXPECT_EQ(started.bytes_total, nimbus.bytes.size());
  EXPECT_FALSE(started.simulated);

  // After completion the speed reads 0 and bytes_done equals the package size; the version is
  // shown as text.
  const auto done = settle(*engine, "pkg-1");
  EXPECT_EQ(done.state, DownloadState::Completed);
  EXPECT_EQ(done.error, std::nullopt);
  EXPECT_EQ(done.bytes_done, nimbus.bytes.size());
  EXPECT_EQ(done.speed_bytes_per_second, 0u);
  EXPECT_EQ(done.version, "1.2.0");
  // The verified package stays in its folder; the partial file is gone.
  EXPECT_EQ(read_file(nimbus.package), nimbus.bytes);
  EXPECT_EQ(nimbus.package, packages / "demo-nimbus/1.2.0/demo-nimbus-1.2.0.dmg");
  EXPECT_FALSE(fs::exists(nimbus.part));
  EXPECT_TRUE(fs::exists(vst3 / "Nimbus.vst3/Contents/MacOS/Nimbus"));
  EXPECT_TRUE(fs::exists(components / "Nimbus.component/Contents/Info.plist"));
  // The bearer token went with the authorisation and the fetch.
  for (const auto& request : cloud.requests()) {
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kToken);
  }

  // One completion per task: the second `advance` returns nothing, so a finished task is never
  // handed over twice.
  EXPECT_EQ(handed, (std::vector<Completed>{{"demo-nimbus", nimbus.request.version}}));
  EXPECT_TRUE(engine->advance().empty());
  // Reads 0 once the task is finished; other tests read 1 for a queued task, 3 for a paused one
  // and 5 during installation.
  EXPECT_EQ(engine->activity("demo-nimbus"), 0);
}

TEST_F(PackageEngineTest, PackageInsideAnImageGoesToTheInstallerAndRestartRequestCountsAsSuccess) {
  // A nonzero exit from the opener that this test still expects to end as Completed.
  opener_exit = 3010;
  // The image holds only a .pkg, so the install goes through the opener rather than a copy of
  // bundles.
  const Offer handoff = offer("demo-handoff", make_image(dir.path(), {{"Setup.pkg", "xar!"}}));
  auto engine = engine_with(folder_installer());
  engine->start(handoff.request);
  const auto done = settle(*engine, "pkg-1");
  EXPECT_EQ(done.state, DownloadState::Completed);
  // Exactly one hand-off to the opener, and its bundle counts as the visible result.
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(fs::exists(vst3 / "FromInstaller.vst3"));
}

TEST_F(PackageEngineTest, RequestWithoutPackageCreatesNoTaskAndUsesNoNumber) {
  const Offer first = offer("demo-a", "aaaa");
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  StartRequest bare = first.request;
  // Without a package spec, `start` returns nothing: no task appears and the id counter does not
  // advance, so the next valid start still gets pkg-1.
  bare.package.reset();
  EXPECT_EQ(engine->start(bare), std::nullopt);
  EXPECT_TRUE(engine->list().empty());
  EXPECT_EQ(engine->start(first.request)->task_id, "pkg-1");
}

// Each row: what the stand-in or the installer does, and how the task ends.
TEST_F(PackageEngineTest, FailuresEndAsTheTableSaysWithNothingCorruptOnDisk) {
  // What a failed row must leave: nothing, a non-empty partial file that is a prefix of the
  // package, or the complete verified package.
  enum class Disk { Nothing, PartialKept, PackageKept };
  // `authorizations` is the expected count for that row alone; `account` is passed as the offer's
  // paid flag.
  struct Row {
    std::string name;
    std::function<void(PackageEngineTest&)> arrange;
    ScriptedInstaller::Answer installer;
    DownloadError error;
    Disk disk;
    std::size_t authorizations;
    bool account = true;
    // The task expects another package than the grant describes.
    bool spec_size_differs = false;
    bool spec_digest_differs = false;
  };
  using platform::InstallerError;
  const auto status = [](int code) { return CloudStandin::error(code, "x", "refused"); };
  // Returns a tamper that cuts the body after `at` bytes, so rows can fail before or after
  // progress.
  const auto drop_at = [](std::size_t at) {
    return [at](http::Response& r) { r.fault.drop_at = at; };
  };
  // Authorisation rows first: download rows add rules that let authorisations through.
  const std::vector<Row> rows{
      {"authorize 401",
       [&](auto& t) { t.cloud.replace_next("/v1/downloads/authorize", status(401)); },
       platform::InstallerExit{0}, DownloadError::NotAuthorized, Disk::Nothing, 1},
      {"authorize 404",
       [&](auto& t) { t.cloud.replace_next("/v1/downloads/authorize", status(404)); },
       platform::InstallerExit{0}, DownloadError::NotAuthorized, Disk::Nothing, 1},
      {"authorize 503",
       [&](auto& t) { t.cloud.replace_next("/v1/downloads/authorize", status(503)); },
       platform::InstallerExit{0}, DownloadError::Network, Disk::Nothing, 1},
      {"authorize 200",
       [&](auto& t) { t.cloud.replace_next("/v1/downloads/authorize", status(200)); },
       platform::InstallerExit{0}, DownloadError::VerificationFailed, Disk::Nothing, 1},
      {"grant of another size", [](auto&) {}, platform::InstallerExit{0},
       DownloadError::VerificationFailed, Disk::Nothing, 1, true, true},
      {"grant of another digest", [](auto&) {}, platform::InstallerExit{0},
       DownloadError::VerificationFailed, Disk::Nothing, 1, true, false, true},
      {"fetch 403", [&](auto& t) { t.replace_downloads(status(403)); }, platform::InstallerExit{0},
       DownloadError::NotAuthorized, Disk::Nothing, 1},
      {"fetch 410", [&](auto& t) { t.replace_downloads(status(410)); }, platform::InstallerExit{0},
       DownloadError::VerificationFailed, Disk::Nothing, 1},
      {"fetch 404 three times", [&](auto& t) { t.replace_downloads(status(404), 3); },
       platform::InstallerExit{0}, DownloadError::NotAuthorized, Disk::Nothing, 3},
      {"drop before any byte", [&](auto& t) { t.tamper_downloads(drop_at(0)); },
       platform::InstallerExit{0}, DownloadError::Network, Disk::Nothing, 1},
      {"drop after bytes, three times", [&](auto& t) { t.tamper_downloads(drop_at(20000), 3); },
       platform::InstallerExit{0}, DownloadError::NotAuthorized, Disk::PartialKept, 3},
      {"drop after bytes, grant without account",
       [&](auto& t) { t.tamper_downloads(drop_at(40000)); }, platform::InstallerExit{0},
       DownloadError::Network, Disk::PartialKept, 1, false},
      {"stall",
       [&](auto& t) {
         // A 10 s stall at 30000 bytes outlasts the 2 s request timeout set in `config`, so the
         // fetch fails as Network and keeps a 30000-byte prefix.
         t.tamper_downloads([](http::Response& r) {
           r.fault.stall_at = 30000;
           r.fault.stall_for = 10s;
         });
       },
       platform::InstallerExit{0}, DownloadError::Network, Disk::PartialKept, 1, false},
      {"longer than declared",
       [&](auto& t) {
         // Appends 5 bytes and declares the longer length, so 100005 bytes arrive for a
         // 100000-byte spec; the row expects VerificationFailed and no partial file.
         t.tamper_downloads([](http::Response& r) {
           r.body += "extra";
           r.fault.declared_length = r.body.size();
         });
       },
       platform::InstallerExit{0}, DownloadError::VerificationFailed, Disk::Nothing, 1},
      {"same size, other bytes",
       [&](auto& t) {
         // Flips the lowest bit of byte 100; the size still matches, so only the digest check can
         // catch it.
         t.tamper_downloads(
             [](http::Response& r) { r.body[100] = static_cast<char>(r.body[100] ^ 1); });
       },
       platform::InstallerExit{0}, DownloadError::VerificationFailed, Disk::Nothing, 1},
      {"installer exit 1", [](auto&) {}, platform::InstallerExit{1}, DownloadError::InstallFailed,
       Disk::PackageKept, 1},
      {"installer digest mismatch", [](auto&) {},
       tl::unexpected(InstallerError{InstallerError::DigestMismatch{}}),
       DownloadError::VerificationFailed, Disk::Nothing, 1},
      {"installer declined", [](auto&) {},
       tl::unexpected(InstallerError{InstallerError::Declined{}}), DownloadError::InstallDeclined,
       Disk::PackageKept, 1},
      {"installer platform failure", [](auto&) {},
       tl::unexpected(InstallerError{platform::PlatformError::failed("hdiutil attach", "busy")}),
       DownloadError::InstallFailed, Disk::PackageKept, 1},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = "demo-row-" + std::to_string(++n);
    Offer made = offer(id, pseudo_random_bytes(100000, n), ArtifactFormat::dmg, row.account);
    if (row.spec_size_differs) made.request.package->size_bytes += 1;
    if (row.spec_digest_differs) made.request.package->sha256 = sha256_bytes("another package");
    const std::size_t before = authorizations();
    // Rules are added before the engine exists, so they apply to this row's first requests.
    row.arrange(*this);
    auto installer = std::make_unique<ScriptedInstaller>(row.installer, vst3);
    // The short 200 ms wait keeps rows whose installer succeeds without showing a bundle from
    // slowing the table.
    auto engine = engine_with(std::move(installer), 200ms);
    const std::string task = engine->start(made.request)->task_id;
    const auto ended = settle(*engine, task);
    EXPECT_EQ(ended.state, DownloadState::Failed);
    EXPECT_EQ(ended.error, row.error);
    EXPECT_EQ(authorizations() - before, row.authorizations);
    // Only PackageKept rows may leave the final package, and then it must hold exactly the offered
    // bytes.
    EXPECT_EQ(fs::exists(made.package), row.disk == Disk::PackageKept);
    if (row.disk == Disk::PackageKept) {
      EXPECT_EQ(read_file(made.package), made.bytes);
    }
    // What stays of the partial file is a prefix of the package, ready to resume.
    const std::string part = read_file(made.part);
    EXPECT_EQ(part, made.bytes.substr(0, part.size()));
    // The partial file is non-empty exactly for PartialKept rows.
    EXPECT_EQ(!part.empty(), row.disk == Disk::PartialKept);
    // A package that failed its verification leaves no partial file behind.
    if (row.error == DownloadError::VerificationFailed) {
      EXPECT_FALSE(fs::exists(made.part));
    }
  }
}

TEST_F(PackageEngineTest, AccountGrantCutOffAfterProgressIsResumedWithANewGrant) {
  // 300000 bytes with the first two fetches cut at 120000: each cut is followed by a new
  // authorisation, three in all, and a resumed fetch.
  const Offer made = offer("demo-cut", pseudo_random_bytes(300000, 7));
  // Applied twice, so the third fetch runs untouched and finishes the package.
  tamper_downloads([](http::Response& r) { r.fault.drop_at = 120000; }, 2);
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  engine->start(made.request);
  EXPECT_EQ(settle(*engine, "pkg-1").state, DownloadState::Completed);
  EXPECT_EQ(authorizations(), 3u);
  EXPECT_EQ(ranges().size(), 2u);  // the second and third fetch resumed
  EXPECT_EQ(read_file(made.package), made.bytes);
}

TEST_F(PackageEngineTest, ProductIdThatCannotBeSentFailsBeforeAnyFolderIsMade) {
  Offer made = offer("demo-escape", "bytes");
  // A ".." id must fail as NotAuthorized before any authorisation and before the packages folder
  // or anything outside it is created.
  made.request.product_id = "../escape";
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  engine->start(made.request);
  EXPECT_EQ(settle(*engine, "pkg-1").error, DownloadError::NotAuthorized);
  EXPECT_FALSE(fs::exists(dir.path() / "escape"));
  EXPECT_FALSE(fs::exists(packages));
  EXPECT_EQ(authorizations(), 0u);
}

TEST_F(PackageEngineTest, InstallationThatShowsNothingFailsAndARetryReusesThePackage) {
  const Offer made = offer("demo-silent", pseudo_random_bytes(50000, 3));
  // Reports success but puts no bundle in place, so after the 300 ms wait the engine fails the
  // task as InstallFailed.
  auto silent = std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, std::nullopt);
  auto* installer = silent.get();
  auto engine = engine_with(std::move(silent), 300ms);
  engine->start(made.request);
  const auto failed = settle(*engine, "pkg-1");
  EXPECT_EQ(failed.error, DownloadError::InstallFailed);
  // The installer was given the kept package at its final path, not the partial file.
  EXPECT_EQ(installer->last_package, made.package);
  EXPECT_EQ(engine->resume("pkg-1")->state, DownloadState::Failed);  // only a new task retries

  // Returns the product id and removes the failed task, making way for a new start.
  EXPECT_EQ(engine->take_restartable("pkg-1"), "demo-silent");
  EXPECT_EQ(engine->task("pkg-1"), std::nullopt);
  const std::size_t fetched = fetches();
  engine->start(made.request);
  EXPECT_EQ(settle(*engine, "pkg-2").error, DownloadError::InstallFailed);
  EXPECT_EQ(fetches(), fetched);  // a paid package on disk: authorised, never fetched again
  // One authorisation per task, the first with a fetch and the second without.
  EXPECT_EQ(authorizations(), 2u);
  // Both tasks reached the installer, the second with the package left by the first.
  EXPECT_EQ(installer->calls, 2);
}

TEST_F(PackageEngineTest, CompletePackageOnDiskIsReused) {
  struct Row {
    bool paid;
    bool grant_differs;
    DownloadState state;
    std::size_t authorizations;
  };
  int n = 0;
  // An unpaid package on disk is reused with no request at all. A paid one is authorised once and
  // then reused. If the grant describes other bytes, the task fails without a fetch and the
  // package on disk stays.
  for (const Row row :
       {Row{false, false, DownloadState::Completed, 0},
        Row{true, false, DownloadState::Completed, 1}, Row{true, true, DownloadState::Failed, 1}}) {
    ++n;
    SCOPED_TRACE(::testing::Message() << "paid " << row.paid << " differs " << row.grant_differs);
    // A fresh folder per row, assigned to the fixture member before `offer`, so files from earlier
    // rows cannot be reused by mistake.
    dunverra_testing::TempDir here;
    packages = here.path() / "packages";
    const std::string bytes = pseudo_random_bytes(20000, 11);
    Offer made = offer("demo-reuse-" + std::to_string(n), row.grant_differs ? bytes + "x" : bytes,
                       ArtifactFormat::dmg, row.paid);
    // The spec and the file on disk always agree; only the grant can differ.
    made.request.package->sha256 = sha256_bytes(bytes);
    made.request.package->size_bytes = bytes.size();
    write_file(made.package, bytes);
    const std::size_t before = cloud.requests().size();
    const std::size_t authorized = authorizations();
    auto engine =
        engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
    engine->start(made.request);
    const auto ended = settle(*engine, "pkg-1");
    EXPECT_EQ(ended.state, row.state);
    if (row.grant_differs) {
      EXPECT_EQ(ended.error, DownloadError::VerificationFailed);
    }
    EXPECT_EQ(authorizations() - authorized, row.authorizations);
    EXPECT_EQ(cloud.requests().size() - before, row.authorizations);  // nothing fetched
    EXPECT_EQ(read_file(made.package), bytes);
  }
}

// A partial file already holding all 30000 bytes is verified and turned into the package with no
// fetch.
TEST_F(PackageEngineTest, PartialFileHoldingTheWholePackageIsVerifiedWithoutTransfer) {
  const Offer made = offer("demo-whole-part", pseudo_random_bytes(30000, 5));
  write_file(made.part, made.bytes);
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  engine->start(made.request);
  EXPECT_EQ(settle(*engine, "pkg-1").state, DownloadState::Completed);
  EXPECT_EQ(fetches(), 0u);
  EXPECT_EQ(read_file(made.package), made.bytes);
}

TEST_F(PackageEngineTest, FormatsThisPlatformCannotInstallFailAndKeepThePackage) {
  // A zip downloads and verifies like any package but fails to install here, even with an
  // installer that would succeed; the package is kept under its .zip name.
  Offer made = offer("demo-zip", pseudo_random_bytes(10000, 9), ArtifactFormat::zip);
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  engine->start(made.request);
  EXPECT_EQ(settle(*engine, "pkg-1").error, DownloadError::InstallFailed);
  EXPECT_EQ(read_file(made.package), made.bytes);
  EXPECT_EQ(made.package.filename(), "demo-zip-1.2.0.zip");
}

TEST_F(PackageEngineTest, PauseKeepsThePartialFileAndResumeContinuesFromIt) {
  // 3 MiB at a 1 MiB/s limit leaves time to pause after the first mebibyte.
  const Offer made = offer("demo-pause", pseudo_random_bytes(3 << 20, 21));
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  engine->set_limit(1 << 20);
  engine->start(made.request);
  ASSERT_TRUE(eventually(*engine, [&] { return engine->task("pkg-1")->bytes_done >= (1 << 20); }));
  // A paused view shows speed 0 and no remaining time, even before the worker has stopped.
  const auto paused = engine->pause("pkg-1").value();
  EXPECT_EQ(paused.state, DownloadState::Paused);
  EXPECT_EQ(paused.speed_bytes_per_second, 0u);
  EXPECT_EQ(paused.eta_seconds, std::nullopt);
  // The state stays Paused after the worker ends, and the partial file then holds a prefix of at
  // least 1 MiB.
  ASSERT_TRUE(eventually(*engine, [&] { return engine->idle(); }));
  EXPECT_EQ(state_of(*engine, "pkg-1"), DownloadState::Paused);
  const std::string part = read_file(made.part);
  ASSERT_GE(part.size(), 1u << 20);
  EXPECT_EQ(part, made.bytes.substr(0, part.size()));

  // The speed after resuming counts only this run's bytes: at 64 KiB/s it
  // stays far below the 2 MiB/s that the mebibyte already on disk would add
  // to the first half-second sample.
  engine->set_limit(64 << 10);
  // Resuming sets Downloading at once; the worker continues from the partial file's length.
  EXPECT_EQ(engine->resume("pkg-1")->state, DownloadState::Downloading);
  ASSERT_TRUE(
      eventually(*engine, [&] { return engine->task("pkg-1")->speed_bytes_per_second > 0; }));
  EXPECT_LT(engine->task("pkg-1")->speed_bytes_per_second, 1u << 20);
  // The first fetch sent no Range, so the single header is the resume, starting exactly at the
  // partial file's size.
  EXPECT_THAT(ranges(), ::testing::ElementsAre("bytes=" + std::to_string(part.size()) + "-"));

  // A limit of 0 removes throttling, which lets the rest finish well inside the deadline.
  engine->set_limit(0);
  EXPECT_EQ(settle(*engine, "pkg-1").state, DownloadState::Completed);
  EXPECT_EQ(read_file(made.package), made.bytes);
}

// A cancel leaves the packages folder as it was before the download: the
// partial file goes, and so do the folders made for it, but not a kept
// package of another version.
TEST_F(PackageEngineTest, CancelRemovesTheTaskAndItsWorkerDeletesWhatTheDownloadMade) {
  // 2 MiB at 256 KiB/s takes about 8 s, so the cancel always lands mid-download.
  const Offer made = offer("demo-cancel", pseudo_random_bytes(2 << 20, 22));
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  engine->set_limit(256 << 10);
  engine->start(made.request);
  ASSERT_TRUE(eventually(*engine, [&] { return engine->task("pkg-1")->bytes_done > 0; }));
  // A cancel removes the task at once; a second cancel finds nothing and returns false.
  EXPECT_TRUE(engine->cancel("pkg-1"));
  EXPECT_EQ(engine->task("pkg-1"), std::nullopt);
  EXPECT_FALSE(engine->cancel("pkg-1"));
  // The worker deletes the partial file and the product's folder only after it notices the cancel,
  // so these checks wait for idle.
  ASSERT_TRUE(eventually(*engine, [&] { return engine->idle(); }));
  EXPECT_FALSE(fs::exists(made.part));
  EXPECT_FALSE(fs::exists(packages / "demo-cancel"));
  // A cancelled task is never handed over as a completion.
  EXPECT_TRUE(engine->advance().empty());

  // A paused task whose worker has ended, beside the kept package of an
  // installed version: the cancel itself deletes the file and its folder.
  const Offer kept =
      offer("demo-cancel", pseudo_random_bytes(1 << 10, 24), ArtifactFormat::dmg, true, "1.0.0");
  write_file(kept.package, kept.bytes);
  // The id counter keeps running after the cancel, so this task is pkg-2.
  engine->start(made.request);
  ASSERT_TRUE(eventually(*engine, [&] { return engine->task("pkg-2")->bytes_done > 0; }));
  engine->pause("pkg-2");
  ASSERT_TRUE(eventually(*engine, [&] { return engine->idle(); }));
  EXPECT_FALSE(read_file(made.part).empty());
  EXPECT_TRUE(engine->cancel("pkg-2"));
  EXPECT_FALSE(fs::exists(made.part));
  // Only the 1.2.0 version folder goes; the 1.0.0 package next to it is untouched.
  EXPECT_FALSE(fs::exists(made.package.parent_path()));
  EXPECT_EQ(read_file(kept.package), kept.bytes);
}

TEST_F(PackageEngineTest, CancelFollowedAtOnceByANewStartWaitsForTheOldWorker) {
  const Offer made = offer("demo-restart", pseudo_random_bytes(1 << 20, 23));
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  // A low limit keeps the old worker asleep in its throttle when the cancel comes.
  engine->set_limit(32 << 10);
  engine->start(made.request);
  ASSERT_TRUE(eventually(*engine, [&] { return engine->task("pkg-1")->bytes_done > 0; }));
  // Cancels every task; the old worker may still be asleep in its throttle.
  engine->cancel_all();
  engine->set_limit(0);
  // Starts the same package again right after the cancel; the new task gets pkg-2.
  const auto restarted = engine->start(made.request).value();
  EXPECT_EQ(restarted.task_id, "pkg-2");
  // The cancelled worker has not noticed yet: the new task must wait for it.
  EXPECT_EQ(restarted.state, DownloadState::Queued);
  EXPECT_FALSE(engine->idle());
  // The new task finishes with the full package and no partial file, so the old worker's cleanup
  // did not delete the new task's files.
  const auto done = settle(*engine, "pkg-2");
  EXPECT_EQ(done.state, DownloadState::Completed);
  EXPECT_EQ(read_file(made.package), made.bytes);
  EXPECT_FALSE(fs::exists(made.part));
}

TEST_F(PackageEngineTest, CancelIsRefusedWhileInstalling) {
  const Offer made = offer("demo-installing", pseudo_random_bytes(10000, 24));
  auto silent = std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, std::nullopt);
  // A 1500 ms wait keeps the task in Installing long enough to be seen.
  auto engine = engine_with(std::move(silent), 1500ms);  // watches for a while
  engine->start(made.request);
  ASSERT_TRUE(
      eventually(*engine, [&] { return state_of(*engine, "pkg-1") == DownloadState::Installing; }));
  // Neither cancel nor pause can stop an installation: cancel returns false and pause returns the
  // task unchanged.
  EXPECT_FALSE(engine->cancel("pkg-1"));
  EXPECT_EQ(engine->pause("pkg-1")->state, DownloadState::Installing);
  EXPECT_EQ(engine->activity("demo-installing"), 5);
  // No bundle appears, so the installation fails once the wait ends; an unknown id is also
  // refused.
  EXPECT_EQ(settle(*engine, "pkg-1").error, DownloadError::InstallFailed);
  EXPECT_FALSE(engine->cancel("pkg-9"));
}

TEST_F(PackageEngineTest, OneWorkerAtATimeAndQueuedTasksPauseWithoutOne) {
  // 1 MiB at 128 KiB/s keeps the single worker busy for about 8 s while the other two wait.
  const Offer first = offer("demo-first", pseudo_random_bytes(1 << 20, 25));
  const Offer second = offer("demo-second", pseudo_random_bytes(4000, 26));
  const Offer third = offer("demo-third", pseudo_random_bytes(4000, 27));
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  engine->set_limit(128 << 10);
  EXPECT_EQ(engine->start(first.request)->state, DownloadState::Downloading);
  EXPECT_EQ(engine->start(second.request)->state, DownloadState::Queued);
  EXPECT_EQ(engine->start(third.request)->state, DownloadState::Queued);
  EXPECT_EQ(engine->activity("demo-second"), 1);

  // A queued task can be paused; it never gets a worker, so it leaves no partial file.
  EXPECT_EQ(engine->pause("pkg-3")->state, DownloadState::Paused);
  EXPECT_EQ(engine->activity("demo-third"), 3);
  // Pausing the first lets the second start once the first worker has stopped.
  engine->pause("pkg-1");
  EXPECT_EQ(settle(*engine, "pkg-2").state, DownloadState::Completed);
  EXPECT_EQ(state_of(*engine, "pkg-1"), DownloadState::Paused);
  EXPECT_EQ(state_of(*engine, "pkg-3"), DownloadState::Paused);
  EXPECT_FALSE(fs::exists(third.part));  // never started

  // With pkg-1 paused and no worker running, the resumed task starts downloading straight away.
  EXPECT_EQ(engine->resume("pkg-3")->state, DownloadState::Downloading);
  EXPECT_EQ(settle(*engine, "pkg-3").state, DownloadState::Completed);
  // Lifted before resuming pkg-1 so its remaining bytes arrive quickly.
  engine->set_limit(0);
  engine->resume("pkg-1");
  EXPECT_EQ(settle(*engine, "pkg-1").state, DownloadState::Completed);
  EXPECT_EQ(read_file(first.package), first.bytes);
}

TEST_F(PackageEngineTest, BandwidthLimitHoldsAndAChangeAppliesMidDownload) {
  const Offer limited = offer("demo-limited", pseudo_random_bytes(768 << 10, 31));
  const Offer changed = offer("demo-changed", pseudo_random_bytes(768 << 10, 32));
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));

  engine->set_limit(256 << 10);
  // 768 KiB at 256 KiB/s takes 3 s; allowing one 256 KiB buffer ahead leaves a floor of 2 s,
  // checked as 1900 ms for clock slack.
  const auto started = std::chrono::steady_clock::now();
  engine->start(limited.request);
  EXPECT_EQ(settle(*engine, "pkg-1").state, DownloadState::Completed);
  // The last write may run ahead of the budget by one buffer of 256 KiB.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);

  // At 8 KiB/s this package would need over 90 s; lifting the limit finishes it.
  engine->set_limit(8 << 10);
  engine->start(changed.request);
  ASSERT_TRUE(eventually(*engine, [&] { return engine->task("pkg-2")->bytes_done > 0; }));
  const auto lifted = std::chrono::steady_clock::now();
  // The limit changes while the worker is throttled, and the new value must apply to the running
  // download.
  engine->set_limit(0);
  EXPECT_EQ(settle(*engine, "pkg-2").state, DownloadState::Completed);
  // Far below the 90 s the old limit would need, so the lifted limit clearly took effect.
  EXPECT_LT(std::chrono::steady_clock::now() - lifted, 45s);
  EXPECT_EQ(read_file(changed.package), changed.bytes);
}

// A write far ahead of a low limit is held over several sleeps of at most
// 2 s each; a pause or a lifted limit ends the wait between two sleeps.
TEST_F(PackageEngineTest, ALowLimitIsHeldOverSeveralSleeps) {
  // 300 bytes arrive in one write; at 100 bytes per second they take 3 s.
  const Offer slow = offer("demo-slow", pseudo_random_bytes(300, 33));
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  // 100 bytes per second: 300 bytes need 3 s, spread over several sleeps of at most 2 s; 2900 ms
  // allows clock slack.
  engine->set_limit(100);
  const auto started = std::chrono::steady_clock::now();
  engine->start(slow.request);
  EXPECT_EQ(settle(*engine, "pkg-1").state, DownloadState::Completed);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);

  // At 1 byte per second these would take minutes, beyond the test's deadline.
  const Offer paused = offer("demo-paused", pseudo_random_bytes(600, 34));
  const Offer lifted = offer("demo-lifted", pseudo_random_bytes(600, 35));
  // At 1 byte per second, 600 bytes would need 600 s, beyond the test's deadline.
  engine->set_limit(1);
  engine->start(paused.request);
  // All 600 bytes reach the partial file in one write; the worker then sleeps off its budget, and
  // the pause must end that wait.
  ASSERT_TRUE(eventually(*engine, [&] { return read_file(paused.part).size() == 600; }));
  engine->pause("pkg-2");
  ASSERT_TRUE(eventually(*engine, [&] { return engine->idle(); }));
  EXPECT_EQ(state_of(*engine, "pkg-2"), DownloadState::Paused);

  // The second task starts after the paused one's worker has gone.
  engine->start(lifted.request);
  ASSERT_TRUE(eventually(*engine, [&] { return read_file(lifted.part).size() == 600; }));
  // Lifting the limit ends the remaining wait between two sleeps, so the task completes long
  // before its 600 s budget.
  engine->set_limit(0);
  EXPECT_EQ(settle(*engine, "pkg-3").state, DownloadState::Completed);
}

TEST_F(PackageEngineTest, CompletedTasksArePrunedToTheLastTenAndIdsNeverRepeat) {
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  for (int i = 1; i <= 12; ++i) {
    // Unpaid and already on disk, so each task completes with no request at all.
    Offer made = offer("demo-many-" + std::to_string(i), pseudo_random_bytes(1000, i),
                       ArtifactFormat::dmg, false);
    write_file(made.package, made.bytes);  // reused: no transfer
    const auto id = engine->start(made.request)->task_id;
    EXPECT_EQ(id, "pkg-" + std::to_string(i));
    settle(*engine, id);
    eventually(*engine, [] { return true; });  // one more tick hands it over
  }
  ASSERT_EQ(handed.size(), 12u);
  EXPECT_EQ(handed[11].product_id, "demo-many-12");
  const auto listed = engine->list();
  // Only the last ten finished tasks stay listed, pkg-3 through pkg-12; the ids are never reused.
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed.front().task_id, "pkg-3");
  EXPECT_EQ(listed.back().task_id, "pkg-12");
  EXPECT_TRUE(engine->advance().empty());
}

// Seals by prefixing a marker: the keyring is not what this test is about.
class MarkerStore final : public platform::UserSecretStore {
 public:
  tl::expected<platform::Bytes, platform::PlatformError> protect(
      std::span<const std::uint8_t> data) override {
    platform::Bytes sealed{'S', ':'};
    sealed.insert(sealed.end(), data.begin(), data.end());
    return sealed;
  }
  tl::expected<platform::Bytes, platform::PlatformError> unprotect(
      std::span<const std::uint8_t> sealed) override {
    // Anything shorter than the prefix cannot have come from `protect` and is refused.
    if (sealed.size() < 2)
      return tl::unexpected(platform::PlatformError::failed("unseal", "short"));
    return platform::Bytes(sealed.begin() + 2, sealed.end());
  }
};

// The backend's commands on a live catalog and a customer signed in through
// the sign-in stand-in, with the package engine authorised by that account:
// a real disk image goes from "queued" to "completed", the installed version
// shows and the installs file names it.
TEST_F(PackageEngineTest, BackendCommandsInstallAPackageForReal) {
  namespace fixture = dunverra_standin::catalog_fixture;
  using namespace launcher_support;
  const std::string image = plugin_image(dir.path(), "Live");
  cloud.add_package({"demo-live", "1.0.0", "macos", "arm64", "demo-live-1.0.0.dmg", image, true});
  fixture::Catalog catalog;
  catalog.products.push_back(fixture::product("demo-live", "Live Reverb"));
  auto release = fixture::release("demo-live", "1.0.0", image.size(), sha256_bytes(image).to_hex());
  release["artifacts"][0]["format"] = "dmg";
  catalog.releases.push_back({release});
  const auto snapshot = dunverra_cloud::public_api::read_snapshot(fixture::snapshot(1, catalog));
  ASSERT_TRUE(snapshot);
  // Every catalog entry must be accepted; a dropped entry would leave the start below with nothing
  // to download.
  auto [data, dropped] = dunverra_cloud::catalog::CatalogData::from_snapshot(*snapshot);
  ASSERT_EQ(dropped, 0u);

  const dunverra_standin::signin::Identity customer{"0a1b2c3d-4e5f-6789-abcd-ef0123456789",
                                                    "cliente@example.com"};
  dunverra_standin::signin::SigninStandin site;
  site.set_identity(customer);
  cloud.set_library("", R"({"schema_version":1,"account":{"id":")" + customer.account_id +
                            R"(","email":")" + customer.email +
                            R"(","email_verified":true},"items":[{"product_id":"demo-live",)"
                            R"("site_product_slug":"demo-live","state":"active",)"
                            R"("source":"purchase","held":false}],)"
                            R"("checked_at":"2024-05-01T10:00:00Z"})");
  auto account = dunverra_cloud::account::CustomerAccount::open(
      {site.base_url(), {0}}, *dunverra_cloud::client::ApiClient::create(cloud.base_url()),
      std::make_shared<dunverra_standin::browser::StandinBrowser>(),
      std::make_shared<MarkerStore>(), dir.path());
  ASSERT_TRUE(account);
  const auto signed_in = (*account)->sign_in();
  ASSERT_TRUE(signed_in) << signed_in.error().message();

  auto engine = config(folder_installer());
  // Replaces the fixed token with the signed-in account, so the authorisation carries that
  // account's token (checked at the end).
  engine.downloader = std::move(engine.downloader).with_customer(*account);
  auto options = MockLauncherOptions::embedded(mac_arm64(), (dir.path() / "downloads").string(),
                                               std::make_unique<clock::SystemClock>());
  options.installation_id = "0123456789abcdef0123456789abcdef";
  options.package_engine = std::move(engine);
  options.installs_path = dir.path() / "installs.json";
  options.catalog =
      std::make_shared<dunverra_cloud::catalog::FixedCatalog>(std::move(data), CatalogOrigin::live);
  options.customer = std::make_shared<CustomerAccountSession>(*account);
  options.account_mode = AccountMode::Cloud;
  MockLauncherBackend backend(std::move(options));

  backend.tick();
  const auto started = backend.start_download("demo-live");
  ASSERT_TRUE(started) << outcome(started);
  EXPECT_EQ(started->task_id, "pkg-1");
  EXPECT_FALSE(started->simulated);
  // The same polling as `eventually`, but through the backend's tick. at(0) relies on this being
  // the only download.
  std::optional<ipc::DownloadTask> last;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    backend.tick();
    last = backend.downloads()->at(0);
    if (last->state == DownloadState::Completed || last->state == DownloadState::Failed) break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->state, DownloadState::Completed);
  EXPECT_TRUE(fs::exists(vst3 / "Live.vst3/Contents/MacOS/Live"));
  EXPECT_EQ(backend.installed_version("demo-live"), version("1.0.0"));
  // The installs file records the installed version in this exact indented form.
  EXPECT_EQ(read_file(dir.path() / "installs.json"), "{\n  \"demo-live\": \"1.0.0\"\n}");
  // A finished task is gone from the backend, so cancelling it returns NotFound.
  EXPECT_EQ(code_of(backend.cancel_download("pkg-1")), IpcErrorCode::NotFound);
  const auto authorizations = cloud.requests();
  const auto authorize = std::find_if(authorizations.begin(), authorizations.end(),
                                      [](const http::Request& r) { return r.method == "POST"; });
  ASSERT_NE(authorize, authorizations.end());
  EXPECT_EQ(authorize->header("authorization"), "Bearer " + site.access_token());
}

// Starts `program` with `args`; the process id, or -1.
pid_t spawn(const std::vector<std::string>& args) {
  // posix_spawn needs a null-terminated array of char*; the strings in `args` own the buffers for
  // the duration of the call.
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The first argument is used as the program path as given, with no PATH search; a spawn error
  // yields -1.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

TEST_F(PackageEngineTest, DownloadKilledMidwayResumesItsPartialFileIntact) {
  // 4 MiB, so the child is still writing when it is killed after half a mebibyte.
  constexpr std::size_t kSize = 4 << 20;
  constexpr std::uint64_t kSeed = 41;
  const Offer made =
      offer("demo-killed", pseudo_random_bytes(kSize, kSeed), ArtifactFormat::dmg, true, "1.0.0");
  const pid_t child = spawn({DUNVERRA_DOWNLOAD_CHILD, cloud.base_url(), packages.string(),
                             std::to_string(kSize), std::to_string(kSeed)});
  ASSERT_GT(child, 0);
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (read_file(made.part).size() < (512u << 10) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Fails if the child finished by itself, since then nothing was interrupted.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << status;

  const std::string left = read_file(made.part);
  ASSERT_GE(left.size(), 512u << 10);
  // Strictly less than the whole package, so the engine has something left to resume.
  ASSERT_LT(left.size(), kSize);
  EXPECT_EQ(left, made.bytes.substr(0, left.size()));

  const std::size_t before = ranges().size();
  auto engine = engine_with(std::make_unique<ScriptedInstaller>(platform::InstallerExit{0}, vst3));
  engine->start(made.request);
  EXPECT_EQ(settle(*engine, "pkg-1").state, DownloadState::Completed);
  const auto sent = ranges();
  // Exactly one new Range, starting at the length the killed child left behind.
  EXPECT_THAT(std::vector(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
              ::testing::ElementsAre("bytes=" + std::to_string(left.size()) + "-"));
  EXPECT_EQ(read_file(made.package), made.bytes);
}

TEST(PackageViewTest, ViewsShowTotalsSpeedAndRemainingTime) {
  struct Row {
    std::uint64_t size, done, speed;
    DownloadState state;
    std::uint64_t shown_total, shown_done, shown_speed;
    std::optional<std::uint32_t> eta;
  };
  // A size of 0 shows a total of 1. 750 bytes left at 100 B/s give 7.5 s, shown as 8. A paused
  // task shows speed 0 and no remaining time. 5000 bytes done of 1000 shows 1000 with 0 s left.
  // The largest size at 1 B/s caps the remaining time at 4294967295, the largest 32-bit value.
  const std::vector<Row> rows{
      {0, 0, 0, DownloadState::Queued, 1, 0, 0, std::nullopt},
      {1000, 250, 100, DownloadState::Downloading, 1000, 250, 100, 8},  // 7.5 rounds up
      {1000, 250, 100, DownloadState::Paused, 1000, 250, 0, std::nullopt},
      {1000, 5000, 7, DownloadState::Downloading, 1000, 1000, 7, 0},
      {~0ull, 0, 1, DownloadState::Downloading, ~0ull, 0, 1, 4294967295u},
  };
  // Each row fills a bare Task and checks what `dto` derives for the view.
  for (const Row& row : rows) {
    Task task;
    task.task_id = "pkg-7";
    // A pre-release version must come through the view as the same text.
    task.version = dunverra_core::version::parse_version("2.0.0-beta.1").value();
    task.package.size_bytes = row.size;
    task.bytes_done = row.done;
    task.speed = row.speed;
    task.state = row.state;
    const DownloadTask view = dto(task);
    EXPECT_EQ(view.bytes_total, row.shown_total);
    EXPECT_EQ(view.bytes_done, row.shown_done);
    EXPECT_EQ(view.speed_bytes_per_second, row.shown_speed);
    EXPECT_EQ(view.eta_seconds, row.eta);
    EXPECT_EQ(view.version, "2.0.0-beta.1");
  }
}

}  // namespace
}  // namespace dunverra_mock::package_downloads
