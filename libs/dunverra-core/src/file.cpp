#include "dunverra/core/file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace dunverra_core::file {
namespace {

std::error_code last_os_error() {
  return {errno, std::system_category()};
}

tl::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Fills and closes the temporary file; the descriptor is closed in every case.
tl::expected<void, std::error_code> fill(int fd, std::string_view bytes) {
  auto result = write_all(fd, bytes);
  if (result && ::fsync(fd) != 0) result = tl::unexpected(last_os_error());
  if (::close(fd) != 0 && result) result = tl::unexpected(last_os_error());
  return result;
}

}  // namespace

tl::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return tl::unexpected(last_os_error());

  auto result = fill(fd, bytes);
  if (result && std::rename(temporary.c_str(), path.c_str()) != 0) {
    result = tl::unexpected(last_os_error());
  }
  if (!result) ::unlink(temporary.c_str());
  return result;
}

}  // namespace dunverra_core::file
