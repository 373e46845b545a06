/*
 * Resolves the application's local data directory from the environment, falling back to the
 * password database when HOME is unusable. Only absolute paths are accepted at each step, and
 * nothing is created on disk.
 */
#include "dunverra/desktop/app.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace dunverra_desktop_launcher {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value counts as absent, so XDG_DATA_HOME=data falls through to the
  // home folder.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_folder() {
  if (auto home = absolute_variable("HOME")) return home;
  // The buffer is fixed: if the entry does not fit, getpwuid_r fails and there is no home folder.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

tl::expected<std::filesystem::path, std::string> app_local_data_dir(std::string_view identifier) {
  if (auto data_home = absolute_variable("XDG_DATA_HOME")) return *data_home / identifier;
  if (auto home = home_folder()) return *home / ".local" / "share" / identifier;
  return tl::unexpected(std::string("the application data directory is unknown: no home folder"));
}

}  // namespace dunverra_desktop_launcher
