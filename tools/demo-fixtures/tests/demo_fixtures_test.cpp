#include "dunverra/standin/demo_fixtures.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "dunverra/cloud/catalog.hpp"
#include "dunverra/cloud/public_api.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/core/platform/linux_host.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/scoped_env.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using dunverra_testing::read_file;

std::string sha256_hex(std::string_view bytes) {
  dunverra_core::hash::Sha256Stream stream;
  stream.update(bytes);
  return std::move(stream).finish().to_hex();
}

class DemoFixturesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new dunverra_testing::TempDir("dunverra-demo-fixtures");
    written_ = dunverra_standin::demo_fixtures::write(
        DUNVERRA_DEMO_DATA, out(), {"6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6", "cliente@example.com"});
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path out() { return dir_->path() / "fixtures"; }

  static dunverra_testing::TempDir* dir_;
  static tl::expected<void, std::string> written_;
};
dunverra_testing::TempDir* DemoFixturesTest::dir_ = nullptr;
tl::expected<void, std::string> DemoFixturesTest::written_;

TEST_F(DemoFixturesTest, TheWholeDemoCatalogPassesTheCloudReaders) {
  ASSERT_TRUE(written_) << written_.error();
  const auto snapshot =
      dunverra_cloud::public_api::read_snapshot(read_file(out() / "snapshot.json"));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  const auto [data, dropped] = dunverra_cloud::catalog::CatalogData::from_snapshot(*snapshot);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(data.products.size(), 19u);
  EXPECT_EQ(data.releases.size(), 20u);
  EXPECT_EQ(data.announcements.size(), 7u);

  const auto library =
      dunverra_cloud::public_api::read_me_library(read_file(out() / "library.json"));
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_FALSE(library->items.empty());
}

TEST_F(DemoFixturesTest, EveryPictureIsStoredUnderItsOwnDigest) {
  ASSERT_TRUE(written_) << written_.error();
  std::set<std::string> stored;
  for (const auto& entry : fs::directory_iterator(out() / "media")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name, sha256_hex(read_file(entry.path())) + ".png");
    EXPECT_EQ(read_file(entry.path()).substr(0, 8), "\x89PNG\r\n\x1a\n");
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
      const auto served = std::find_if(packages.begin(), packages.end(), [&](const auto& p) {
        return p.at("product_id") == release.at("product_id") &&
               p.at("version") == release.at("version") && p.at("arch") == artifact.at("arch");
      });
      ASSERT_NE(served, packages.end()) << release.at("product_id");
      const std::string bytes = read_file(out() / served->at("path").get<std::string>());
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
  dunverra_testing::ScopedEnv home_env("HOME", home.path().string());
  const fs::path image = out() / "packages/demo-velluto-comp-1.2.0.dmg";
  const std::string bytes = read_file(image);
  const auto digest = dunverra_core::hash::Sha256Digest::from_hex(sha256_hex(bytes));
  const auto installed =
      dunverra_core::platform::linux_host::LinuxPlatform().run_installer(image, *digest);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->code, 0);
  const fs::path plugins = home.path() / "Library/Audio/Plug-Ins";
  EXPECT_TRUE(fs::exists(plugins / "VST3/DEMO Velluto Comp.vst3/Contents/Info.plist"));
  EXPECT_TRUE(fs::exists(plugins / "Components/DEMO Velluto Comp.component/Contents/Info.plist"));
}

}  // namespace
