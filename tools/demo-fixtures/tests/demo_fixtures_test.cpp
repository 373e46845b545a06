#include "dunverra/standin/demo_fixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "dunverra/cloud/catalog.hpp"
#include "dunverra/cloud/download.hpp"
#include "dunverra/cloud/public_api.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/core/platform/linux_host.hpp"
#include "dunverra/core/time.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/scoped_env.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using dunverra_core::time::UtcTimestamp;
using dunverra_testing::read_file;
using nlohmann::json;
using Clock = std::chrono::system_clock;

// The same customer is passed to every write in these tests.
const dunverra_standin::demo_fixtures::Customer kCustomer{"6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6",
                                                          "cliente@example.com"};
constexpr std::int64_t kDay = 86400;

std::string sha256_hex(std::string_view bytes) {
  dunverra_core::hash::Sha256Stream stream;
  stream.update(bytes);
  return std::move(stream).finish().to_hex();
}

class DemoFixturesTest : public ::testing::Test {
 protected:
  // Writes once for all tests of the suite into static fields that the tests only read. Each test
  // first asserts `written_`, since a failed write leaves nothing to check.
  static void SetUpTestSuite() {
    dir_ = new dunverra_testing::TempDir("dunverra-demo-fixtures");
    // Passed to the writer as its clock, so the expected dates can be computed from the same
    // instant.
    now_ = Clock::now();
    written_ =
        dunverra_standin::demo_fixtures::write(DUNVERRA_DEMO_DATA, out(), kCustomer, {.now = now_});
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path out() { return dir_->path() / "fixtures"; }
  // Floors to whole seconds, matching the second resolution of the timestamps it is compared with.
  static std::int64_t now_seconds() {
    return std::chrono::floor<std::chrono::seconds>(now_.time_since_epoch()).count();
  }

  static dunverra_testing::TempDir* dir_;
  static Clock::time_point now_;
  static tl::expected<void, std::string> written_;
};
dunverra_testing::TempDir* DemoFixturesTest::dir_ = nullptr;
Clock::time_point DemoFixturesTest::now_;
tl::expected<void, std::string> DemoFixturesTest::written_;

// On a parse failure, it records a non-fatal failure and returns 0, so the caller's comparison
// fails instead of dereferencing an empty result.
std::int64_t seconds_of(const json& text) {
  const auto instant = UtcTimestamp::parse(text.get<std::string>());
  EXPECT_TRUE(instant) << text;
  return instant ? instant->unix_seconds() : 0;
}

std::int64_t day_of(std::int64_t seconds) {
  // Floor division: `/` truncates toward zero, so a negative remainder moves one day back. For
  // example, -1 gives 0 - 1 = -1, while 86399 gives 0.
  return seconds / kDay - (seconds % kDay < 0 ? 1 : 0);
}

// The demo documents of one folder by the value of `id_key` (joined with
// "version" for releases).
std::map<std::string, json> originals(const std::string& folder, const std::string& id_key) {
  std::map<std::string, json> by_id;
  for (const auto& entry : fs::directory_iterator(fs::path(DUNVERRA_DEMO_DATA) / folder)) {
    const json document = json::parse(read_file(entry.path()));
    // The key is the id, a space and the version, which is empty when absent. Products and
    // announcements are therefore keyed "id " with a trailing space, and a later file with the
    // same key replaces an earlier one.
    by_id[document.at(id_key).get<std::string>() + " " + document.value("version", "")] = document;
  }
  return by_id;
}

TEST_F(DemoFixturesTest, TheWholeDemoCatalogPassesTheCloudReaders) {
  ASSERT_TRUE(written_) << written_.error();
  const auto snapshot =
      dunverra_cloud::public_api::read_snapshot(read_file(out() / "snapshot.json"));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  const auto [data, dropped] = dunverra_cloud::catalog::CatalogData::from_snapshot(*snapshot);
  // Every written document must be accepted by the catalog, with none dropped.
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(data.products.size(), 19u);
  EXPECT_EQ(data.releases.size(), 20u);
  EXPECT_EQ(data.announcements.size(), 7u);

  const auto library =
      dunverra_cloud::public_api::read_me_library(read_file(out() / "library.json"));
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_FALSE(library->items.empty());
}

// The data is arranged around its own clock: every date moves by the whole
// days from that clock's day to the day of the run, so the home feed shows
// on any day what the data sets up for its clock.
TEST_F(DemoFixturesTest, EveryDateMovesToTheDayOfTheRun) {
  ASSERT_TRUE(written_) << written_.error();
  // The shift is a whole number of days, so each date keeps its time of day. For example, a run 3
  // days after the data's clock day gives +259200 seconds, whatever the hour of the run.
  const std::int64_t shift =
      (day_of(now_seconds()) - day_of(seconds_of("2026-10-23T12:00:00Z"))) * kDay;
  const auto snapshot = json::parse(read_file(out() / "snapshot.json"));
  EXPECT_EQ(seconds_of(snapshot.at("generated_at")), now_seconds());

  // Counted so that the test fails if few dates were compared, for example if `check` skipped
  // everything.
  std::size_t dates = 0;
  const auto check = [&](const json& document, const json& original) {
    for (const char* key : {"listed_at", "publish_at", "published_at", "starts_at", "ends_at"}) {
      // Dates that are absent or null in the demo data are not compared.
      if (!original.contains(key) || original.at(key).is_null()) continue;
      EXPECT_EQ(seconds_of(document.at(key)), seconds_of(original.at(key)) + shift)
          << key << " of " << document.dump().substr(0, 80);
      ++dates;
    }
  };
  auto products = originals("products", "product_id");
  for (const auto& product : snapshot.at("products")) {
    // The trailing space matches the keys built by `originals`. `.at` throws if the output holds
    // an id that the demo data lacks.
    check(product, products.at(product.at("product_id").get<std::string>() + " "));
  }
  auto releases = originals("releases", "product_id");
  for (const auto& entry : snapshot.at("releases")) {
    const auto& release = entry.at("manifest");
    check(release, releases.at(release.at("product_id").get<std::string>() + " " +
                               release.at("version").get<std::string>()));
  }
  auto announcements = originals("announcements", "announcement_id");
  for (const auto& announcement : snapshot.at("announcements")) {
    check(announcement,
          announcements.at(announcement.at("announcement_id").get<std::string>() + " "));
  }
  EXPECT_GT(dates, 40u);

  const auto library = json::parse(read_file(out() / "library.json"));
  EXPECT_EQ(seconds_of(library.at("checked_at")), now_seconds());
  for (const auto& item : library.at("items")) {
    // Every grant uses one fixed instant moved by the same shift, not a date from the demo files.
    EXPECT_EQ(seconds_of(item.at("granted_at")), seconds_of("2026-09-01T10:00:00Z") + shift);
  }
}

// What the home feed finds on the day of the run: the releases of the last
// 30 days and the announcements running now.
TEST_F(DemoFixturesTest, TheHomeFeedOfTheDayOfTheRunHasItsNews) {
  ASSERT_TRUE(written_) << written_.error();
  const auto snapshot = json::parse(read_file(out() / "snapshot.json"));
  const std::int64_t now = now_seconds();
  std::set<std::string> recent;
  for (const auto& entry : snapshot.at("releases")) {
    const auto& release = entry.at("manifest");
    const std::int64_t published = seconds_of(release.at("published_at"));
    // The window includes `now` and excludes the instant exactly 30 days earlier. Releases dated
    // in the future are left out.
    if (published <= now && published > now - 30 * kDay) {
      recent.insert(release.at("product_id").get<std::string>() + " " +
                    release.at("version").get<std::string>());
    }
  }
  EXPECT_EQ(recent,
            (std::set<std::string>{"demo-aurora-gate 1.0.0", "demo-eco-free 1.0.0",
                                   "demo-gelo-limiter 1.0.0", "demo-prisma-beta 0.9.0-beta.1",
                                   "demo-prisma-beta 0.9.0-beta.2", "demo-velluto-comp 1.2.0"}));
  std::set<std::string> running;
  for (const auto& announcement : snapshot.at("announcements")) {
    const bool started = seconds_of(announcement.at("starts_at")) <= now;
    // With no `ends_at` or a null one, the announcement is open-ended. It has ended once its end
    // is at or before now.
    const bool ended = announcement.contains("ends_at") && !announcement.at("ends_at").is_null() &&
                       seconds_of(announcement.at("ends_at")) <= now;
    if (announcement.at("status") == "published" && started && !ended) {
      running.insert(announcement.at("announcement_id"));
    }
  }
  EXPECT_EQ(running, (std::set<std::string>{"ann-aurora-gate", "ann-benvenuto", "ann-prisma-beta",
                                            "ann-velluto-1-2"}));
}

TEST_F(DemoFixturesTest, EveryPictureIsStoredUnderItsOwnDigest) {
  ASSERT_TRUE(written_) << written_.error();
  std::set<std::string> stored;
  for (const auto& entry : fs::directory_iterator(out() / "media")) {
    const std::string name = entry.path().filename().string();
    // A file's name must be the digest of its content, so a changed picture gets a new name.
    EXPECT_EQ(name, sha256_hex(read_file(entry.path())) + ".png");
    EXPECT_EQ(read_file(entry.path()).substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Stored with the "media/" prefix, because the snapshot's references carry it.
    stored.insert("media/" + name);
  }
  const auto snapshot = nlohmann::json::parse(read_file(out() / "snapshot.json"));
  for (const auto& product : snapshot.at("products")) {
    EXPECT_TRUE(stored.contains(product.at("media").at("icon").at("reference")));
    for (const auto& shot : product.at("media").at("gallery")) {
      EXPECT_TRUE(stored.contains(shot.at("reference")));
    }
  }
  std::size_t banners = 0;
  for (const auto& announcement : snapshot.at("announcements")) {
    if (!announcement.contains("image") || announcement.at("image").is_null()) continue;
    EXPECT_TRUE(stored.contains(announcement.at("image").at("reference")));
    ++banners;
  }
  // Makes sure at least one announcement image was actually checked.
  EXPECT_GT(banners, 0u);
}

TEST_F(DemoFixturesTest, EveryMacBuildIsAServedDiskImageWithItsSizeAndDigest) {
  ASSERT_TRUE(written_) << written_.error();
  const auto snapshot = nlohmann::json::parse(read_file(out() / "snapshot.json"));
  const auto packages = nlohmann::json::parse(read_file(out() / "packages.json"));
  std::size_t mac_builds = 0;
  for (const auto& entry : snapshot.at("releases")) {
    const auto& release = entry.at("manifest");
    for (const auto& artifact : release.at("artifacts")) {
      if (artifact.at("os") != "macos") continue;
      ++mac_builds;
      EXPECT_EQ(artifact.at("format"), "dmg");
      // Finds the served package by product, version and architecture. Together with the count
      // check below, each macOS artifact has a package and no package is extra.
      const auto served = std::find_if(packages.begin(), packages.end(), [&](const auto& p) {
        return p.at("product_id") == release.at("product_id") &&
               p.at("version") == release.at("version") && p.at("arch") == artifact.at("arch");
      });
      ASSERT_NE(served, packages.end()) << release.at("product_id");
      const std::string bytes = read_file(out() / served->at("path").get<std::string>());
      // The snapshot's size and digest must describe the bytes on disk exactly.
      EXPECT_EQ(artifact.at("size_bytes"), bytes.size());
      EXPECT_EQ(artifact.at("sha256"), sha256_hex(bytes));
    }
  }
  EXPECT_EQ(packages.size(), mac_builds);
  EXPECT_GT(mac_builds, 0u);
}

TEST_F(DemoFixturesTest, APluginImageInstallsItsBundlesIntoTheUsersFolders) {
  ASSERT_TRUE(written_) << written_.error();
  dunverra_testing::TempDir home("dunverra-demo-home");
  // HOME points into a temporary folder, so the installer writes under it and not into the real
  // home.
  dunverra_testing::ScopedEnv home_env("HOME", home.path().string());
  const fs::path image = out() / "packages/demo-velluto-comp-1.2.0.dmg";
  const std::string bytes = read_file(image);
  // The digest is computed from the file itself, so this test exercises the installer rather than
  // the snapshot's values.
  const auto digest = dunverra_core::hash::Sha256Digest::from_hex(sha256_hex(bytes));
  const auto installed =
      dunverra_core::platform::linux_host::LinuxPlatform().run_installer(image, *digest);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->code, 0);
  const fs::path plugins = home.path() / "Library/Audio/Plug-Ins";
  EXPECT_TRUE(fs::exists(plugins / "VST3/DEMO Velluto Comp.vst3/Contents/Info.plist"));
  EXPECT_TRUE(fs::exists(plugins / "Components/DEMO Velluto Comp.component/Contents/Info.plist"));
}

// The sha256 the snapshot gives the macOS build of a release.
std::string served_sha256(const fs::path& fixtures, std::string_view product,
                          std::string_view version) {
  // Returns the digest of the first macOS artifact, or an empty string when no release or artifact
  // matches, which then fails the comparison.
  const auto snapshot = json::parse(read_file(fixtures / "snapshot.json"));
  for (const auto& entry : snapshot.at("releases")) {
    const auto& release = entry.at("manifest");
    if (release.at("product_id") != product || release.at("version") != version) continue;
    for (const auto& artifact : release.at("artifacts")) {
      if (artifact.at("os") == "macos") return artifact.at("sha256");
    }
  }
  return "";
}

// Images of an earlier run are reused while what they are made from and
// their files stay as they were; anything else makes them again.
TEST(DemoPackages, AreMadeAgainOnlyWhenTheirInputsOrFilesChange) {
  dunverra_testing::TempDir dir("dunverra-demo-reuse");
  const fs::path fixtures = dir.path() / "fixtures";
  const fs::path image = fixtures / "packages/demo-eco-free-1.0.0.dmg";
  const fs::path other = fixtures / "packages/demo-faro-eq-3.4.0.dmg";
  const auto write = [&](std::uint64_t package_bytes) {
    const auto written = dunverra_standin::demo_fixtures::write(
        DUNVERRA_DEMO_DATA, fixtures, kCustomer, {.package_bytes = package_bytes});
    EXPECT_TRUE(written) << written.error();
  };

  write(0);
  // Both write times are recorded to detect whether either image is written again.
  const auto made_at = fs::last_write_time(image);
  const auto other_made_at = fs::last_write_time(other);
  write(0);
  // A second write with the same inputs must leave the image untouched.
  EXPECT_EQ(fs::last_write_time(image), made_at) << "not reused";

  // A damaged image must be made again and the snapshot digest must follow the new bytes, while
  // the untouched image keeps its write time.
  dunverra_testing::write_file(image, "no longer a disk image");
  write(0);
  EXPECT_NE(read_file(image), "no longer a disk image");
  EXPECT_EQ(served_sha256(fixtures, "demo-eco-free", "1.0.0"), sha256_hex(read_file(image)));
  EXPECT_EQ(fs::last_write_time(other), other_made_at) << "an untouched image was made again";

  const auto small = fs::file_size(other);
  write(100'000);
  // Size 0 gives the smallest image; asking for 100,000 bytes must add at least 90,000.
  EXPECT_GE(fs::file_size(other), small + 90'000) << "not made again at the new size";
  EXPECT_EQ(served_sha256(fixtures, "demo-faro-eq", "3.4.0"), sha256_hex(read_file(other)));
}

// As scripts/run serves them: disk images of the size asked for, read from
// the fixtures folder and sent at the pace asked for, whole and resumed.
TEST(DemoPackages, AreServedFromTheirFilesAtThePaceAskedFor) {
  constexpr std::uint64_t kBytes = 400'000;
  // The pace is in bytes per second, as the timing check below treats it.
  constexpr std::uint64_t kPace = 1'000'000;
  dunverra_testing::TempDir dir("dunverra-demo-packages");
  const fs::path fixtures = dir.path() / "fixtures";
  const auto written = dunverra_standin::demo_fixtures::write(DUNVERRA_DEMO_DATA, fixtures,
                                                              kCustomer, {.package_bytes = kBytes});
  ASSERT_TRUE(written) << written.error();
  const std::string image = read_file(fixtures / "packages/demo-eco-free-1.0.0.dmg");
  EXPECT_GE(image.size(), kBytes);
  // The image may exceed the requested size, but by less than 1,000,000 bytes.
  EXPECT_LT(image.size(), kBytes + 1'000'000);

  dunverra_standin::cloud::CloudStandin cloud;
  dunverra_standin::cloud::load_fixtures(cloud, fixtures);
  cloud.set_package_pace(kPace);
  auto downloader = dunverra_cloud::download::PackageDownloader::create(
      *dunverra_cloud::client::ApiClient::create(cloud.base_url()));
  ASSERT_TRUE(downloader);
  const auto grant = downloader->authorize(
      {*dunverra_cloud::types::ProductId::try_from("demo-eco-free"),
       *dunverra_cloud::types::Semver::try_from("1.0.0"), dunverra_core::target::Os::macos,
       dunverra_core::target::Arch::universal});
  ASSERT_TRUE(grant) << grant.error().message();
  ASSERT_EQ(grant->size_bytes, image.size());

  // Half of it, a stop as a pause makes, then the rest from where it stopped.
  const fs::path partial = dir.path() / "eco-free.part";
  const auto started = std::chrono::steady_clock::now();
  // The callback returns false once half the bytes have arrived, so this fetch fails and leaves
  // the partial file for the next fetch to resume from.
  const auto half = downloader->fetch(
      *grant, partial, [&](std::uint64_t bytes) { return bytes < image.size() / 2; });
  ASSERT_FALSE(half);
  EXPECT_LT(fs::file_size(partial), image.size());
  const auto rest = downloader->fetch(*grant, partial, [](std::uint64_t) { return true; });
  ASSERT_TRUE(rest) << rest.error().message();
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_TRUE(read_file(partial) == image) << "the package arrived changed";
  // Both fetches together must take at least 90% of size divided by pace. For example, 400,000
  // bytes at 1,000,000 per second is 400 ms, so the threshold is 360 ms.
  EXPECT_GE(took, std::chrono::milliseconds(image.size() * 1000 / kPace) * 9 / 10)
      << "faster than the pace";
}

}  // namespace
