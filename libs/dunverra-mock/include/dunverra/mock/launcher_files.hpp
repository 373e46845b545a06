// The two small files the backend keeps: the installs file (product id to
// installed version of the packages it installed) and the settings file, both
// replaced whole through a temporary file and written only when their text
// changes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dunverra/core/version.hpp"

namespace dunverra_mock::launcher {

// Both files are a few hundred bytes; anything much larger is not ours.
inline constexpr std::size_t FILE_LIMIT = 1 << 20;

using InstalledVersions = std::map<std::string, dunverra_core::version::Version, std::less<>>;

// The file's entries whose key is a valid product id and whose value is a
// valid version; nothing at all unless the text is one JSON object whose
// values are all strings.
InstalledVersions read_installs(std::string_view bytes);

// One line per entry, keys in byte order, two spaces of indentation, no line
// feed after the closing brace; "{}" when empty.
std::string installs_file_text(const InstalledVersions& installs);

// The file's bytes when it is a regular file within FILE_LIMIT; else nothing.
std::optional<std::string> read_small(const std::filesystem::path& path);

// The installs file as the backend finds it when it starts.
struct InstallsFile {
  std::optional<std::string> text;  // its bytes, when it could be read
  InstalledVersions installs;       // its entries with a valid version
  // There is a file, but not a regular one within FILE_LIMIT, or not one
  // JSON object of string values: it records nothing the backend can use,
  // and the backend's first write would replace it.
  bool unreadable = false;
};
InstallsFile load_installs(const std::filesystem::path& path);

// Where an unreadable file is kept: its path with ".unreadable" added.
std::filesystem::path unreadable_path(const std::filesystem::path& path);

// A file that the backend owns and rewrites whole. A write is skipped when the
// text equals what the file is known to hold; a failed write is not reported
// and is tried again by the next write.
class OwnedFile {
 public:
  // With `keep_at`, the file found there is moved to that path (replacing
  // what is there) before the first write, which waits until the move is done.
  OwnedFile(std::filesystem::path path, std::optional<std::string> known,
            std::optional<std::filesystem::path> keep_at = std::nullopt)
      : path_(std::move(path)), known_(std::move(known)), keep_at_(std::move(keep_at)) {}
  void write(const std::string& text);

 private:
  std::filesystem::path path_;
  std::optional<std::string> known_;              // the file's text as last read or written
  std::optional<std::filesystem::path> keep_at_;  // until the file found was moved there
};

}  // namespace dunverra_mock::launcher
