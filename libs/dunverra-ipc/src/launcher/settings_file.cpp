/*
 * Writes launcher settings as a fixed-layout JSON file and reads such a file back into a
 * SettingsPatch. settings_file_text emits all eight kKeys members in order, one per line.
 * read_settings_file parses with parse_text, skipping any other top-level member, then applies
 * read_settings_patch. It reports each failure with a line and column.
 */
#include "dunverra/ipc/launcher/settings_file.hpp"

#include <algorithm>
#include <array>

#include "../json_text.hpp"
#include "dunverra/core/file.hpp"

namespace dunverra_ipc::launcher {
namespace {

// Indexes must line up with value_texts, which produces each value at the position of its key.
constexpr std::array<std::string_view, 8> kKeys = {
    "channel",       "autostart", "notifications", "auto_download_updates", "bandwidth_limit_kbps",
    "plugin_folder", "language",  "reduce_motion"};

// Passed to parse_text as the KeepMember filter. Unknown top-level keys are still checked for
// syntax, but they are never built, so they never reach read_settings_patch.
bool is_settings_key(std::string_view key) {
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

std::array<std::string, 8> value_texts(const SettingsPatch& patch) {
  using json::to_json_text;
  return {to_json_text(patch.channel),
          to_json_text(patch.autostart),
          to_json_text(patch.notifications),
          to_json_text(patch.auto_download_updates),
          to_json_text(patch.bandwidth_limit_kbps),
          to_json_text(patch.plugin_folder),
          to_json_text(patch.language),
          to_json_text(patch.reduce_motion)};
}

}  // namespace

std::string settings_file_text(const SettingsPatch& patch) {
  const auto values = value_texts(patch);
  std::string text = "{\n";
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    text += "  \"";
    text += kKeys[i];
    text += "\": ";
    text += values[i];
    // Every member but the last is followed by a comma; with eight keys, the file has eight member
    // lines between the braces.
    text += i + 1 < kKeys.size() ? ",\n" : "\n";
  }
  text += "}";
  return text;
}

tl::expected<SettingsPatch, std::string> read_settings_file(std::string_view bytes) {
  // to_end is true, so only whitespace may follow the object. The duplicates argument defaults to
  // refused, so a repeated kept key is an error.
  auto parsed = json::parse_text(bytes, true, &is_settings_key);
  if (!parsed) {
    return tl::unexpected(
        json::with_line_column(parsed.error().message, bytes, parsed.error().offset));
  }
  auto patch = read_settings_patch(parsed->value);
  if (!patch) {
    // The error's pointer is mapped by offset_of to the end of the top-level member it lies in.
    // For example, an error at "/language" is placed just after the language value.
    return tl::unexpected(json::with_line_column(json::to_string(patch.error()), bytes,
                                                 parsed->offset_of(patch.error().pointer)));
  }
  return *patch;
}

tl::expected<SettingsPatch, std::string> load_settings_file(const std::filesystem::path& path) {
  const auto bytes = dunverra_core::file::read_small_file(path, kSettingsFileLimit);
  if (!bytes) return tl::unexpected("cannot read " + path.string());
  return read_settings_file(*bytes);
}

tl::expected<void, std::error_code> save_settings_file(const std::filesystem::path& path,
                                                       const SettingsPatch& patch) {
  return dunverra_core::file::replace_file(path, settings_file_text(patch));
}

}  // namespace dunverra_ipc::launcher
