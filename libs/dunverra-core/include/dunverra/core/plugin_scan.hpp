// Snapshots of plug-in folders: a cheap fingerprint of every plug-in bundle,
// and which bundles appeared or changed between two snapshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace dunverra_core::plugin_scan {

// A modification time: whole seconds since the Unix epoch and nanoseconds.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  auto operator<=>(const FileTime&) const = default;
};

// Built from metadata only: the regular files counted, their total size, and
// the newest modification time of the bundle's folders and files.
struct Stamp {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::optional<FileTime> newest;
  bool operator==(const Stamp&) const = default;
};

// Folders nested deeper than this below a bundle are ignored.
inline constexpr int kMaxDepth = 7;
// A bundle's stamp counts at most this many files, in listing order.
inline constexpr std::uint64_t kMaxFiles = 10'000;

// Adds the entry at `path` (a bundle itself at depth 0) to `stamp`, without
// following symbolic links.
void stamp_of(const std::filesystem::path& path, int depth, Stamp& stamp);

class PluginSnapshot {
 public:
  // Ordered by path, component by component, byte-wise.
  using Entries = std::map<std::filesystem::path, Stamp>;

  // The entries directly inside each folder whose extension equals
  // `extension` (ASCII case-insensitive). Folders and entries that cannot be
  // read are skipped; never fails.
  static PluginSnapshot take(const std::vector<std::filesystem::path>& folders,
                             std::string_view extension);

  // The paths, in path order, that are new or whose stamp differs from
  // `earlier`, among those whose stamp counts at least one file.
  std::vector<std::filesystem::path> changed_since(const PluginSnapshot& earlier) const;

  const Entries& entries() const { return entries_; }

 private:
  Entries entries_;
};

}  // namespace dunverra_core::plugin_scan
