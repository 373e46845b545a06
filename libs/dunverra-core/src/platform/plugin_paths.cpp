/*
 * Finds the user's home folder and lists the plug-in folders for a format: one under home and one
 * under the filesystem root. home_dir prefers an absolute HOME and otherwise falls back to the
 * passwd entry of the effective user.
 */
#include "dunverra/core/platform/plugin_paths.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace dunverra_core::platform::plugin_paths {
namespace {

constexpr std::size_t kPasswordBufferBytes = 4096;
constexpr const char* kPluginsFolder = "Library/Audio/Plug-Ins";

}  // namespace

tl::expected<std::filesystem::path, PlatformError> home_dir() {
  // An unset, empty or relative HOME is ignored.
  if (const char* home = ::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home);
  }
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r reports ERANGE when 4096 bytes are too few, and that code ends up in the message. A
  // code of 0 with a null result means there is no entry.
  std::string buffer(kPasswordBufferBytes, '\0');
  const int code = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
  if (code == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return tl::unexpected(
      PlatformError::failed("getpwuid_r", "no home folder (" + std::to_string(code) + ")"));
}

// With home /home/a this gives /home/a/Library/Audio/Plug-Ins/<name>, flagged false, then
// /Library/Audio/Plug-Ins/<name>, flagged true.
std::vector<PluginDirectory> directories_under(const std::filesystem::path& home,
                                               PluginFormat format) {
  const std::string_view name = folder_name(format);
  return {
      PluginDirectory{home / kPluginsFolder / name, format, false},
      PluginDirectory{std::filesystem::path("/") / kPluginsFolder / name, format, true},
  };
}

tl::expected<std::vector<PluginDirectory>, PlatformError> standard_directories(
    PluginFormat format) {
  // map passes home_dir's error through unchanged.
  return home_dir().map([format](const auto& home) { return directories_under(home, format); });
}

}  // namespace dunverra_core::platform::plugin_paths
