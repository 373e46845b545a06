/*
 * Tests run_installer_with, which installs a downloaded package. It picks the kind from the
 * extension, locks the file read-only, compares its SHA-256 with the expected digest, and then
 * either hands a .pkg or .mpkg to an Opener, or attaches a .dmg through DiskImageTools. From an
 * attached image it opens the packages inside, or copies plug-in bundles into BundleDestinations,
 * then detaches the image and removes the mount folder. The InstallerTest fixture holds a
 * temporary folder, a digest that matches kContent and destinations under a temporary home.
 * FakeTools and open_package stand in for the platform by recording every call and returning
 * queued answers.
 */
#include "dunverra/core/platform/installer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_core::platform::installer {
namespace {

using dunverra_testing::write_file;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

constexpr std::string_view kContent = "package bytes";

// Keeps only the permission bits, including setuid, setgid and sticky. A failed stat flags the
// test and returns the zeroed mode.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Turns both outcomes into one string, so table cases compare a single value.
std::string message_of(const tl::expected<InstallerExit, InstallerError>& result) {
  return result ? "exit " + std::to_string(result->code) : result.error().message();
}

// Disk-image services that touch nothing but the mount folder: `attach` lays
// out what the test describes, and every call is recorded.
class FakeTools final : public DiskImageTools {
 public:
  // Records the call and checks that the mount folder is new: empty and owner-only (0700). A
  // queued error returns before lay_out, so the folder stays empty.
  tl::expected<void, PlatformError> attach(const fs::path& image,
                                           const fs::path& mount_folder) override {
    attached_image = image;
    mount = mount_folder;
    EXPECT_TRUE(fs::is_empty(mount_folder));
    EXPECT_EQ(mode_of(mount_folder), 0700u);
    if (attach_error) return tl::unexpected(*attach_error);
    if (lay_out) lay_out(mount_folder);
    return {};
  }
  // Records the force flag and takes the next queued result, where an empty queue means success.
  // On success it empties the folder, as a real detach would, so the installer can remove it.
  bool detach(const fs::path& mount_folder, bool force) override {
    detaches.push_back(force);
    const bool works = detach_works.empty() ? true : detach_works.front();
    if (!detach_works.empty()) detach_works.erase(detach_works.begin());
    if (works) {
      for (const auto& entry : fs::directory_iterator(mount_folder)) fs::remove_all(entry.path());
    }
    return works;
  }
  // The destination's parent folder must already exist. copies.size() is the 1-based number of
  // this copy, so a zero in fail_copy_at or exit_copy_at never matches.
  tl::expected<InstallerExit, PlatformError> copy_bundle(const fs::path& bundle,
                                                         const fs::path& destination) override {
    EXPECT_TRUE(fs::is_directory(destination.parent_path()));
    copies.emplace_back(bundle.filename().string(), destination);
    if (copies.size() == fail_copy_at) return tl::unexpected(PlatformError::failed("ditto", "EIO"));
    return InstallerExit{copies.size() == exit_copy_at ? 7 : 0};
  }

  // Fills the mount folder with what the test's image holds.
  std::function<void(const fs::path&)> lay_out;
  std::optional<PlatformError> attach_error;
  std::vector<bool> detach_works;
  // 1-based copy numbers that fail or exit with 7; 0 means never.
  std::size_t fail_copy_at = 0;
  std::size_t exit_copy_at = 0;

  fs::path attached_image;
  fs::path mount;
  std::vector<bool> detaches;
  std::vector<std::pair<std::string, fs::path>> copies;
};

class InstallerTest : public ::testing::Test {
 protected:
  // Writes kContent, so the default digest matches, and then sets the given mode.
  fs::path package(std::string_view name, mode_t mode = 0644) {
    const fs::path path = dir.path() / name;
    write_file(path, kContent);
    ::chmod(path.c_str(), mode);
    return path;
  }

  tl::expected<InstallerExit, InstallerError> install(const fs::path& path) {
    return run_installer_with(path, digest, opener, destinations, tools);
  }

  // Records each package handed on, and that it was locked meanwhile.
  tl::expected<InstallerExit, InstallerError> open_package(const fs::path& path) {
    opened.push_back(path.filename().string());
    // Only the downloaded file sits directly in the temporary folder, so packages found inside an
    // image skip the lock check.
    if (fs::exists(path) && fs::is_regular_file(path) && path.parent_path() == dir.path()) {
      // No write bit may be set while the package is handed on.
      EXPECT_EQ(mode_of(path) & 0222, 0u) << "the package is not locked while it installs";
    }
    if (!opener_answers.empty()) {
      auto answer = opener_answers.front();
      opener_answers.erase(opener_answers.begin());
      return answer;
    }
    return InstallerExit{0};
  }

  dunverra_testing::TempDir dir;
  hash::Sha256Digest digest = hash::sha256_bytes(kContent);
  BundleDestinations destinations = BundleDestinations::of_user(dir.path() / "home");
  FakeTools tools;
  std::vector<std::string> opened;
  std::vector<tl::expected<InstallerExit, InstallerError>> opener_answers;
  // The lambda captures this, so the fixture must stay where it was built.
  Opener opener = [this](const fs::path& path) { return open_package(path); };
};

TEST_F(InstallerTest, ChoosesTheKindByExtensionIgnoringCase) {
  struct Case {
    std::string name;
    std::string outcome;
  };
  // Only the last extension counts, and case is ignored; a name that is only ".pkg", and a
  // non-ASCII byte, are refused.
  const Case cases[] = {
      {"Synth.PKG", "exit 0"},
      {"Synth.mpkg", "exit 0"},
      {"Synth.MpKg", "exit 0"},
      {"Synth.zip", "installer failed: only .pkg, .mpkg or .dmg packages"},
      {"Synth", "installer failed: only .pkg, .mpkg or .dmg packages"},
      {".pkg", "installer failed: only .pkg, .mpkg or .dmg packages"},
      {"Synth.pkg.zip", "installer failed: only .pkg, .mpkg or .dmg packages"},
      {"Synth.p\xffkg", "installer failed: only .pkg, .mpkg or .dmg packages"},
  };
  for (const Case& c : cases) {
    // Cleared per case, so the count below belongs to this case alone.
    opened.clear();
    EXPECT_EQ(message_of(install(package(c.name))), c.outcome) << c.name;
    EXPECT_EQ(opened.size(), c.outcome == "exit 0" ? 1u : 0u) << c.name;
  }
  // A refused kind is not even opened.
  EXPECT_EQ(message_of(install(dir.path() / "missing.zip")),
            "installer failed: only .pkg, .mpkg or .dmg packages");
}

TEST_F(InstallerTest, FailsClearlyOnPathsThatCannotBeOpened) {
  EXPECT_EQ(message_of(install(dir.path() / "missing.pkg")),
            "open package failed: No such file or directory");
  // The explicit length 8 keeps the NUL inside the path, and locking then fails before anything is
  // opened.
  const fs::path with_nul(dir.path().string() + std::string("/a\0b.pkg", 8));
  EXPECT_EQ(message_of(install(with_nul)), "lock package failed: path with a NUL byte");
  EXPECT_TRUE(opened.empty());
}

TEST_F(InstallerTest, MismatchedDigestStartsNothingAndUnlocks) {
  // Read-only to begin with, so the restored 0644 shows the installer sets its own mode
  // afterwards.
  const fs::path path = package("Synth.pkg", 0444);
  // A digest of other bytes makes the check fail after locking.
  digest = hash::sha256_bytes("other bytes");
  const auto result = install(path);
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<InstallerError::DigestMismatch>(result.error().cause));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(mode_of(path), 0644u);  // unlocked, also though it was read-only before
}

TEST_F(InstallerTest, PackageGoesToTheOpenerAndItsAnswerIsReturned) {
  const fs::path path = package("Synth.pkg", 0640);
  // The opener's exit code is passed back unchanged.
  opener_answers = {InstallerExit{3010}};
  EXPECT_EQ(install(path), InstallerExit{3010});
  opener_answers = {tl::unexpected(InstallerError{InstallerError::Declined{}})};
  EXPECT_EQ(install(path), tl::unexpected(InstallerError{InstallerError::Declined{}}));
  EXPECT_THAT(opened, ElementsAre("Synth.pkg", "Synth.pkg"));
  // The package's original mode 0640 is restored after each install.
  EXPECT_EQ(mode_of(path), 0640u);
}

TEST(LockedPackageTest, NoticesAPathThatNamesAnotherFileByNow) {
  dunverra_testing::TempDir dir;
  const fs::path path = dir.path() / "Synth.pkg";
  write_file(path, kContent);
  write_file(dir.path() / "other", kContent);
  auto locked = LockedPackage::open(path);
  ASSERT_TRUE(locked);
  EXPECT_TRUE((*locked)->still_named_by(path));
  for (int round = 0; round < 2; ++round) {  // each digest reads the file from its start
    const auto digest = (*locked)->digest();
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->to_hex(), hash::sha256_bytes(kContent).to_hex()) << "round " << round;
  }
  // The replacement has the same bytes, so still_named_by must compare file identity, not content.
  fs::rename(dir.path() / "other", path);
  const auto same = (*locked)->still_named_by(path);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message(),
            "lock package failed: the package was replaced while it was checked");
}

TEST_F(InstallerTest, ImageWithPackagesOpensThemInOrderAndIgnoresBundles) {
  tools.lay_out = [](const fs::path& at) {
    write_file(at / "b.pkg", "");
    fs::create_directories(at / "A.mpkg");  // a bundle package is a folder
    fs::create_directories(at / "Synth.vst3");
    write_file(at / ".hidden.pkg", "");
  };
  EXPECT_EQ(install(package("Synth.dmg")), InstallerExit{0});
  // The .mpkg folder counts as a package and is opened before b.pkg in name order; the hidden
  // package is skipped.
  EXPECT_THAT(opened, ElementsAre("A.mpkg", "b.pkg"));
  // Packages take precedence, so the .vst3 bundle is not copied.
  EXPECT_TRUE(tools.copies.empty());
  EXPECT_EQ(tools.attached_image, dir.path() / "Synth.dmg");
  EXPECT_THAT(tools.detaches, ElementsAre(false));
  EXPECT_FALSE(fs::exists(tools.mount));
}

TEST_F(InstallerTest, FirstPackageThatFailsStopsTheImage) {
  tools.lay_out = [](const fs::path& at) {
    for (const char* name : {"1.pkg", "2.pkg", "3.pkg"}) write_file(at / name, "");
  };
  // The second package exits with 1, so the third is never opened and 1 is returned.
  opener_answers = {InstallerExit{0}, InstallerExit{1}};
  EXPECT_EQ(install(package("Synth.dmg")), InstallerExit{1});
  EXPECT_THAT(opened, ElementsAre("1.pkg", "2.pkg"));
}

TEST_F(InstallerTest, ImageBundlesAreCopiedInPathOrderToTheirFormatsFolder) {
  tools.lay_out = [](const fs::path& at) {
    fs::create_directories(at / "a.component");
    fs::create_directories(at / "Bass.vst3/Contents");
    fs::create_directories(at / "Echo.VST3");
    fs::create_directories(at / ".Hidden.vst3");
    fs::create_directories(at / "Readme.txt");
    write_file(at / "Plain.vst3", "not a bundle");
    fs::create_directory_symlink(at / "Bass.vst3", at / "Link.vst3");
  };
  EXPECT_EQ(install(package("Synth.DMG")), InstallerExit{0});
  // Only non-hidden real folders ending in .vst3 or .component, in any case, are copied: the plain
  // file, the symlink and Readme.txt are skipped. The order follows byte order, so upper-case
  // names come first.
  EXPECT_THAT(tools.copies,
              ElementsAre(Pair("Bass.vst3", destinations.vst3 / "Bass.vst3"),
                          Pair("Echo.VST3", destinations.vst3 / "Echo.VST3"),
                          Pair("a.component", destinations.components / "a.component")));
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(fs::exists(tools.mount));
}

TEST_F(InstallerTest, CopyFailureStopsTheBundlesAndStillDetaches) {
  tools.lay_out = [](const fs::path& at) {
    for (const char* name : {"a.vst3", "b.vst3", "c.vst3"}) fs::create_directories(at / name);
  };
  // The second copy exits with 7, which stops the loop before the third.
  tools.exit_copy_at = 2;
  EXPECT_EQ(install(package("Synth.dmg")), InstallerExit{7});
  EXPECT_EQ(tools.copies.size(), 2u);
  tools.copies.clear();
  tools.exit_copy_at = 0;
  // Now the first copy fails outright and its PlatformError becomes the message.
  tools.fail_copy_at = 1;
  EXPECT_EQ(message_of(install(package("Synth.dmg"))), "ditto failed: EIO");
  EXPECT_EQ(tools.copies.size(), 1u);
  // One plain detach per install, even after a failure.
  EXPECT_THAT(tools.detaches, ElementsAre(false, false));
  EXPECT_FALSE(fs::exists(tools.mount));
}

TEST_F(InstallerTest, ImageWithNothingUsableFailsAndIsDetached) {
  tools.lay_out = [](const fs::path& at) { write_file(at / "Readme.txt", ""); };
  EXPECT_EQ(message_of(install(package("Synth.dmg"))),
            "disk image failed: no package and no plug-in bundle");
  EXPECT_THAT(tools.detaches, ElementsAre(false));
  EXPECT_FALSE(fs::exists(tools.mount));
  // The image's mode is restored after the failure.
  EXPECT_EQ(mode_of(dir.path() / "Synth.dmg"), 0644u);
}

TEST_F(InstallerTest, RefusedImageIsNotDetachedAndItsFolderGoes) {
  // A refused attach has nothing to detach, but its mount folder is still removed.
  tools.attach_error = PlatformError::failed("hdiutil attach", "image not recognized");
  EXPECT_EQ(message_of(install(package("Synth.dmg"))),
            "hdiutil attach failed: image not recognized");
  EXPECT_TRUE(tools.detaches.empty());
  EXPECT_FALSE(fs::exists(tools.mount));
}

TEST_F(InstallerTest, StubbornImageIsDetachedAgainThenForced) {
  tools.lay_out = [](const fs::path& at) { fs::create_directories(at / "a.vst3"); };
  // Two plain detaches fail, and then the forced one succeeds.
  tools.detach_works = {false, false, true};
  EXPECT_EQ(install(package("Synth.dmg")), InstallerExit{0});
  EXPECT_THAT(tools.detaches, ElementsAre(false, false, true));
  EXPECT_FALSE(fs::exists(tools.mount));
}

TEST_F(InstallerTest, MountFoldersAreNeverShared) {
  std::vector<fs::path> seen;
  tools.lay_out = [&](const fs::path& at) {
    seen.push_back(at);
    fs::create_directories(at / "a.vst3");
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(install(package("Synth.dmg")));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  // Each install makes its own folder in the system temp directory, named with this process id.
  EXPECT_EQ(seen[0].parent_path(), fs::temp_directory_path());
  EXPECT_TRUE(
      seen[0].filename().string().starts_with("dunverra-dmg-" + std::to_string(::getpid()) + "-"));
}

}  // namespace
}  // namespace dunverra_core::platform::installer
