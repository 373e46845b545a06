/*
 * Tests replace_file, which writes a whole file through a temporary file that is then renamed onto
 * the target. It also tests read_small_file, which reads only regular files within a size limit.
 * The checks cover the exact bytes written, owner-only permissions, and that no temporary file
 * remains after success or failure. They also check that concurrent writers never let a reader see
 * a mixed file, and which leftover temporary names are swept on the first write into a folder.
 */
#include "dunverra/core/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_core::file {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps bytes such as NUL and CRLF exactly as stored.
std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Counts a folder's entries; the tests use it to show that no temporary file remains beside the
// target.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(ReplaceFile, CreatesThenReplacesWithExactlyTheBytes) {
  dunverra_testing::TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  ASSERT_TRUE(replace_file(path, "{\n}"));
  EXPECT_EQ(content(path), "{\n}");
  // The length is given explicitly so the embedded NUL and the CRLF are part of the content that
  // must survive unchanged.
  const std::string binary("a\0b\r\n", 5);
  ASSERT_TRUE(replace_file(path, binary));
  EXPECT_EQ(content(path), binary);
  ASSERT_TRUE(replace_file(path, ""));
  EXPECT_EQ(content(path), "");
  EXPECT_EQ(entries(dir.path()), 1u);  // no temporary file left behind
  // Only the permission bits are compared: the file must be readable and writable by its owner
  // alone.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ReplaceFile, FailureLeavesTheTargetAndNoTemporaryFile) {
  dunverra_testing::TempDir dir;
  // A missing parent folder fails before anything is written, and the system's error is returned
  // as is.
  EXPECT_EQ(replace_file(dir.path() / "missing" / "settings.json", "x").error(),
            std::errc::no_such_file_or_directory);

  // A folder in place of the file: the rename fails after the temporary file
  // was written, which must then be removed.
  const fs::path taken = dir.path() / "taken";
  fs::create_directory(taken);
  std::ofstream(taken / "inside") << "kept";
  // The call must fail without touching the folder's contents, and the entry count afterwards sees
  // only the folder itself, so the temporary file is gone.
  EXPECT_FALSE(replace_file(taken, "new"));
  EXPECT_EQ(content(taken / "inside"), "kept");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplaceFile, ConcurrentWritersOfOneNameNeverTearTheFile) {
  dunverra_testing::TempDir dir;
  const fs::path path = dir.path() / "image.png";
  std::vector<std::string> payloads;
  // Six payloads of 256 * 1024 bytes, each filled with its own letter, so any mix of two payloads
  // matches none of them.
  for (char fill = 'a'; fill < 'a' + 6; ++fill) payloads.emplace_back(256 * 1024, fill);
  ASSERT_TRUE(replace_file(path, payloads[0]));

  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  // Any content that is not one whole payload counts as torn. A missing file reads as an empty
  // string, which also counts, so the path must exist at every moment of the run.
  std::thread reader([&] {
    while (writing) {
      const std::string seen = content(path);
      if (std::find(payloads.begin(), payloads.end(), seen) == payloads.end()) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (const std::string& payload : payloads) {
    // Each writer rewrites the file four times with its own payload, 24 replacements in all,
    // racing the other writers and the reader.
    writers.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        if (!replace_file(path, payload)) ++failures;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // Writers are joined before the flag is cleared, so the reader watches the whole run.
  writing = false;
  reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  // Whichever writer renamed last, the final content must be one whole payload.
  EXPECT_NE(std::find(payloads.begin(), payloads.end(), content(path)), payloads.end());
  EXPECT_EQ(entries(dir.path()), 1u);
}

// Only hidden names of the form '.<target>.tmp-<pid>-<six characters>' whose pid belongs to a
// process that is gone are removed, and this holds for any target name in the folder. A live pid,
// a suffix without a pid, a missing leading dot or a five-character suffix each keep the file.
TEST(ReplaceFile, FirstUseOfAFolderRemovesOnlyTemporaryFilesOfGoneProcesses) {
  dunverra_testing::TempDir dir;
  const std::string gone = std::to_string(dunverra_testing::gone_process_id());
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> kept = {
      ".settings.json.tmp-" + live + "-a1B2c3",  // a writer of this process
      ".settings.json.tmp-x1B2c3",               // not named by a process of ours
      "settings.json.tmp-" + gone + "-a1B2c3",   // not hidden: not ours
      ".settings.json.tmp-" + gone + "-a1B2c",   // no temporary name either
      "media",
  };
  const std::vector<std::string> left = {".settings.json.tmp-" + gone + "-a1B2c3",
                                         ".account.bin.tmp-" + gone + "-zzzzzz"};
  for (const auto& name : kept) std::ofstream(dir.path() / name) << "x";
  for (const auto& name : left) std::ofstream(dir.path() / name) << "x";

  // The sweep happens as part of this first write into the folder.
  ASSERT_TRUE(replace_file(dir.path() / "settings.json", "{}"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::vector<std::string> expected = kept;
  expected.push_back("settings.json");
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// Only regular files pass. A symlink is refused even when it points to a valid file, and a FIFO is
// refused rather than waited on.
TEST(ReadSmallFile, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElse) {
  dunverra_testing::TempDir dir;
  const fs::path exact = dir.path() / "exact";
  const fs::path empty = dir.path() / "empty";
  ASSERT_TRUE(replace_file(exact, std::string("ab\0d", 4)));
  ASSERT_TRUE(replace_file(empty, ""));
  fs::create_symlink(exact, dir.path() / "link");
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

  // A file exactly at the limit is read whole. The same four-byte file with a limit of 3 gives
  // file_too_large, and an empty file passes a limit of 0.
  EXPECT_EQ(read_small_file(exact, 4), std::string("ab\0d", 4));
  EXPECT_EQ(read_small_file(empty, 0), "");
  struct Refused {
    fs::path path;
    std::size_t limit;
    std::errc error;
  };
  const Refused cases[] = {
      {exact, 3, std::errc::file_too_large},
      {dir.path() / "link", 100, std::errc::invalid_argument},
      {dir.path() / "folder", 100, std::errc::invalid_argument},
      {dir.path() / "fifo", 100, std::errc::invalid_argument},  // never blocks on a pipe
      {dir.path() / "missing", 100, std::errc::no_such_file_or_directory},
  };
  for (const Refused& refused : cases) {
    const auto read = read_small_file(refused.path, refused.limit);
    ASSERT_FALSE(read) << refused.path;
    EXPECT_EQ(read.error(), refused.error) << refused.path;
  }
}

}  // namespace
}  // namespace dunverra_core::file
