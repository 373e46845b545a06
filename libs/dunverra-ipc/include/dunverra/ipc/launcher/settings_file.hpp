// "settings.json": the user's settings, kept as one settings patch written as
// indented JSON text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

#include "dunverra/ipc/launcher/requests.hpp"

namespace dunverra_ipc::launcher {

// Ten lines: "{", the eight keys of the patch in order, each indented by two
// spaces with its value (null when absent) and a comma but the last, then "}"
// with no line feed after it.
std::string settings_file_text(const SettingsPatch& patch);

// Reads the file's bytes. The whole file is refused, with the line and column
// of the fault, for anything that is not one settings object (or array): a
// byte-order mark, malformed JSON, a wrong value for one of the eight keys, one
// of them given twice, or text after the value. Other keys are skipped.
tl::expected<SettingsPatch, std::string> read_settings_file(std::string_view bytes);

// Far more than any settings the launcher writes.
inline constexpr std::uint64_t kSettingsFileLimit = 65536;

// The file as a patch; a file that cannot be read (also anything but a
// regular file, or one larger than kSettingsFileLimit) is refused like bad
// content.
tl::expected<SettingsPatch, std::string> load_settings_file(const std::filesystem::path& path);

// Replaces the file with the patch's text through a temporary file beside it,
// so that the file is never left torn.
tl::expected<void, std::error_code> save_settings_file(const std::filesystem::path& path,
                                                       const SettingsPatch& patch);

}  // namespace dunverra_ipc::launcher
