/*
 * Reads and writes the installs file, a JSON object that maps product ids to version strings.
 * installs_of parses and filters it. read_installs and load_installs wrap installs_of;
 * load_installs also keeps the raw text and marks the file unreadable when it exists but cannot be
 * read or parsed. installs_file_text writes the map back as indented JSON. OwnedFile::write skips
 * text equal to what it last wrote, and when a keep path is set it first moves the old file there.
 */
#include "dunverra/mock/launcher_files.hpp"

#include <nlohmann/json.hpp>

#include "dunverra/core/file.hpp"
#include "dunverra/core/manifest/rules.hpp"

namespace dunverra_mock::launcher {
namespace {

std::string json_string(const std::string& text) {
  // Compact output; invalid UTF-8 is replaced instead of throwing, so writing the file never fails
  // on an odd id.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Nothing unless the text is one JSON object whose values are all strings.
std::optional<InstalledVersions> installs_of(std::string_view bytes) {
  // Malformed input gives a discarded value, which is not an object, so the result is nothing
  // instead of an exception.
  const auto value = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  for (const auto& [key, entry] : value.items()) {
    if (!entry.is_string()) return std::nullopt;
  }
  InstalledVersions installs;
  for (const auto& [key, entry] : value.items()) {
    // The backend writes only ids of catalog products; any other key (a path,
    // say) names no product and must never reach a package path.
    if (!dunverra_core::manifest::rules::is_product_id(key)) continue;
    // An unparsable version drops only that entry; the file still counts as readable.
    if (auto version = dunverra_core::version::parse_version(entry.get_ref<const std::string&>())) {
      installs.insert_or_assign(key, std::move(*version));
    }
  }
  return installs;
}

}  // namespace

InstalledVersions read_installs(std::string_view bytes) {
  return installs_of(bytes).value_or(InstalledVersions{});
}

InstallsFile load_installs(const std::filesystem::path& path) {
  InstallsFile file;
  auto bytes = dunverra_core::file::read_small_file(path, FILE_LIMIT);
  if (!bytes) {
    // A missing file is an empty, readable file; any other read failure marks it unreadable.
    file.unreadable = bytes.error() != std::errc::no_such_file_or_directory;
    return file;
  }
  auto installs = installs_of(*bytes);
  file.text = std::move(*bytes);
  file.unreadable = !installs;
  if (installs) file.installs = std::move(*installs);
  return file;
}

std::filesystem::path unreadable_path(const std::filesystem::path& path) {
  std::filesystem::path kept = path;
  kept += ".unreadable";
  return kept;
}

std::string installs_file_text(const InstalledVersions& installs) {
  // An empty map is written as "{}" instead of "{\n}".
  if (installs.empty()) return "{}";
  std::string text = "{";
  bool first = true;
  for (const auto& [product_id, version] : installs) {
    text += first ? "\n  " : ",\n  ";
    first = false;
    text += json_string(product_id) + ": " + json_string(version.to_string());
  }
  return text + "\n}";
}

std::optional<std::string> read_small(const std::filesystem::path& path) {
  auto bytes = dunverra_core::file::read_small_file(path, FILE_LIMIT);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

void OwnedFile::write(const std::string& text) {
  if (known_ == text) return;
  if (keep_at_) {
    // A file that is gone meanwhile has nothing left to keep.
    std::error_code error;
    std::filesystem::rename(path_, *keep_at_, error);
    // On any other rename failure nothing is written and keep_at_ stays set, so the next write
    // tries the move again.
    if (error && error != std::errc::no_such_file_or_directory) return;
    keep_at_.reset();
    known_.reset();
  }
  // known_ changes only when the replace succeeds, so a failed write is attempted again with the
  // same text.
  if (dunverra_core::file::replace_file(path_, text)) known_ = text;
}

}  // namespace dunverra_mock::launcher
