/*
 * Tests the plugin scan. stamp_of walks a bundle and sums the size and count of its regular files
 * and finds their newest modification time, within depth and file-count limits.
 * PluginSnapshot::take stamps each entry with a given extension in a list of folders, and
 * changed_since compares two snapshots. The tests build real files in a TempDir owned by the
 * fixture and pin their times with set_time, so the expected stamps are exact.
 */
#include "dunverra/core/plugin_scan.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_core::plugin_scan {
namespace {

using dunverra_testing::write_file;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets a path's modification time without following a link.
void set_time(const fs::path& path, std::int64_t seconds, long nanos = 0) {
  // The first entry is the access time and the second the modification time; both are set, so
  // neither comes from the clock.
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  // AT_SYMLINK_NOFOLLOW sets the time of the link itself, which lets a test give a link a time
  // newer than any file.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class PluginScanTest : public ::testing::Test {
 protected:
  // Creates the folder and any parents under the temporary root, and returns its path.
  fs::path folder(std::string_view name) {
    const fs::path path = dir.path() / name;
    fs::create_directories(path);
    return path;
  }
  dunverra_testing::TempDir dir;
};

TEST_F(PluginScanTest, StampCountsRegularFilesAndTheNewestTime) {
  const fs::path bundle = folder("Synth.vst3");
  write_file(bundle / "Contents/Info.plist", "12345");
  write_file(bundle / "Contents/x86_64-linux/Synth.so", "1234567890");
  // One link points outside the bundle and one at a folder inside it; if links were followed, the
  // size or the count would grow.
  fs::create_symlink("/etc/passwd", bundle / "Contents/outside");
  fs::create_symlink("x86_64-linux", bundle / "Contents/Current");
  set_time(bundle / "Contents/Info.plist", 1'700'000'000, 5);
  set_time(bundle / "Contents/x86_64-linux/Synth.so", 1'700'000'100, 7);
  set_time(bundle / "Contents/outside", 1'900'000'000);  // links add nothing
  // Folders get an older time, so the newest time can only come from Synth.so.
  for (const char* sub : {"Contents/x86_64-linux", "Contents", ""})
    set_time(bundle / sub, 1'600'000'000);

  Stamp stamp;
  stamp_of(bundle, 0, stamp);
  // Expected: 5 + 10 = 15 bytes, 2 files, and Synth.so's time including its 7 nanoseconds.
  EXPECT_EQ(stamp, (Stamp{15, 2, FileTime{1'700'000'100, 7}}));
  Stamp missing;
  // A missing path leaves the stamp default-constructed instead of failing.
  stamp_of(dir.path() / "missing", 0, missing);
  EXPECT_EQ(missing, Stamp{});
}

TEST_F(PluginScanTest, FoldersBelowSevenLevelsAreIgnored) {
  const fs::path bundle = folder("Deep.vst3");
  fs::path at = bundle;
  // Each level gets one file, nine in all; the bundle root holds none.
  for (int level = 1; level <= 9; ++level) {
    at /= "d" + std::to_string(level);
    write_file(at / "f", "x");
  }
  Stamp stamp;
  stamp_of(bundle, 0, stamp);
  // The folders d1 to d7 are at depths 1 to 7; d8 is at depth 8 and skipped.
  EXPECT_EQ(stamp.files, 7u);
}

TEST_F(PluginScanTest, StampStopsAtTenThousandFiles) {
  const fs::path bundle = folder("Huge.vst3");
  // 10,050 empty files, more than the limit, so the count stops at kMaxFiles.
  for (int i = 0; i < 10'050; ++i) write_file(bundle / ("f" + std::to_string(i)), "");
  Stamp stamp;
  stamp_of(bundle, 0, stamp);
  EXPECT_EQ(stamp.files, kMaxFiles);
}

TEST_F(PluginScanTest, SnapshotTakesMatchingEntriesOfEachFolderInPathOrder) {
  const fs::path b = folder("t/b");
  const fs::path bc = folder("t/b-c");
  write_file(b / "Zeta.VST3/Contents/x", "1");
  write_file(b / "alpha.vst3/Contents/x", "1");
  write_file(b / "plain.vst3", "a file counts too");
  write_file(bc / "Mid.vst3/x", "1");
  // A folder named only .vst3 has no extension by path rules and is skipped. So are a folder with
  // no extension and one with another extension.
  folder("t/b/.vst3");
  folder("t/b/noext");
  folder("t/b/Other.component");
  fs::create_directory_symlink(b / "alpha.vst3", b / "link.vst3");

  // The folders are given out of order and include a missing one, which adds nothing. Extension
  // matching ignores case, and plain files are taken as well as folders.
  const auto snapshot = PluginSnapshot::take({bc, b, dir.path() / "missing"}, "vst3");
  std::vector<fs::path> paths;
  // entries() comes back ordered by path, which compares byte by byte, so uppercase names such as
  // Zeta.VST3 come before lowercase ones.
  for (const auto& [path, stamp] : snapshot.entries()) paths.push_back(path);
  // "/t/b/..." sorts before "/t/b-c/...": paths compare as paths.
  EXPECT_THAT(paths, ElementsAre(b / "Zeta.VST3", b / "alpha.vst3", b / "link.vst3",
                                 b / "plain.vst3", bc / "Mid.vst3"));
  // A linked bundle is listed but not followed, so its stamp stays empty.
  EXPECT_EQ(snapshot.entries().at(b / "link.vst3"), Stamp{});
  EXPECT_EQ(snapshot.entries().at(b / "plain.vst3").files, 1u);
  // An empty folder list gives an empty snapshot.
  EXPECT_THAT(PluginSnapshot::take({}, "vst3").entries(), IsEmpty());
}

TEST_F(PluginScanTest, ChangedSinceReportsNewAndChangedBundlesWithFiles) {
  const fs::path vst3 = folder("VST3");
  write_file(vst3 / "Kept.vst3/f", "same");
  write_file(vst3 / "Touched.vst3/f", "same");
  write_file(vst3 / "Rewritten.vst3/f", "same");
  write_file(vst3 / "Gone.vst3/f", "x");
  // Rewritten.vst3 gets a fixed time, so the same time can be put back after the rewrite.
  set_time(vst3 / "Rewritten.vst3/f", 1'700'000'000);
  const auto before = PluginSnapshot::take({vst3}, "vst3");

  set_time(vst3 / "Touched.vst3/f", 1'800'000'000);
  write_file(vst3 / "Rewritten.vst3/f", "SAME");  // same size, time put back
  set_time(vst3 / "Rewritten.vst3/f", 1'700'000'000);
  fs::remove_all(vst3 / "Gone.vst3");
  write_file(vst3 / "New.vst3/f", "new");
  folder("VST3/Empty.vst3");
  fs::create_directory_symlink(vst3 / "New.vst3", vst3 / "Link.vst3");

  const auto after = PluginSnapshot::take({vst3}, "vst3");
  // Only New and Touched are reported. Kept is unchanged, Rewritten keeps its size, count and
  // time, Gone exists only in the old snapshot, and Empty and Link have no files. The result is in
  // path order, and a snapshot compared with itself gives nothing.
  EXPECT_THAT(after.changed_since(before), ElementsAre(vst3 / "New.vst3", vst3 / "Touched.vst3"));
  EXPECT_THAT(after.changed_since(after), IsEmpty());
}

}  // namespace
}  // namespace dunverra_core::plugin_scan
