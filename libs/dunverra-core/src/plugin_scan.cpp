/*
 * Builds a snapshot of the entries in a set of folders whose names carry a given extension, and
 * compares two snapshots to find what changed. Each entry's stamp counts the regular files below
 * it and their total size, down to a bounded depth and up to a bounded file count, and keeps the
 * newest modification time seen. changed_since reports entries holding at least one file that are
 * new or whose stamp differs from the earlier snapshot.
 */
#include "dunverra/core/plugin_scan.hpp"

#include <sys/stat.h>

#include <system_error>

#include "platform/text.hpp"

namespace dunverra_core::plugin_scan {
namespace {

namespace fs = std::filesystem;
namespace text = platform::text;

FileTime modified(const struct stat& info) {
  return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

void merge_time(Stamp& stamp, const FileTime& time) {
  if (!stamp.newest || *stamp.newest < time) stamp.newest = time;
}

}  // namespace

void stamp_of(const fs::path& path, int depth, Stamp& stamp) {
  struct stat info {};
  // lstat does not follow symbolic links, so a link is neither a regular file nor a directory here
  // and adds nothing to the stamp.
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode)) {
    stamp.bytes += static_cast<std::uint64_t>(info.st_size);
    stamp.files += 1;
    merge_time(stamp, modified(info));
    return;
  }
  if (!S_ISDIR(info.st_mode) || depth > kMaxDepth) return;
  merge_time(stamp, modified(info));
  std::error_code error;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    // The cap is checked before each child, so stamp.files never passes kMaxFiles once it starts
    // below it.
    if (stamp.files >= kMaxFiles) return;
    stamp_of(it->path(), depth + 1, stamp);
  }
}

PluginSnapshot PluginSnapshot::take(const std::vector<fs::path>& folders,
                                    std::string_view extension) {
  PluginSnapshot snapshot;
  for (const fs::path& folder : folders) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (!text::has_extension(it->path().filename().native(), extension)) continue;
      Stamp stamp;
      stamp_of(it->path(), 0, stamp);
      snapshot.entries_.insert_or_assign(it->path(), stamp);
    }
  }
  return snapshot;
}

std::vector<fs::path> PluginSnapshot::changed_since(const PluginSnapshot& earlier) const {
  std::vector<fs::path> changed;
  for (const auto& [path, stamp] : entries_) {
    // Entries with no files, such as empty directories, never count as changed; entries gone since
    // the earlier snapshot are not reported, because only this snapshot's entries are walked.
    if (stamp.files == 0) continue;
    const auto before = earlier.entries_.find(path);
    if (before == earlier.entries_.end() || before->second != stamp) changed.push_back(path);
  }
  return changed;
}

}  // namespace dunverra_core::plugin_scan
