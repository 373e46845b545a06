#include "dunverra/core/file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// Reads until the end of the file or until more than `limit` bytes arrived.
tl::expected<std::string, std::error_code> read_bounded(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_os_error());
    }
    if (got == 0) return bytes;
    if (static_cast<std::size_t>(got) > limit - bytes.size()) {
      return tl::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

tl::expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path,
                                                           std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // A final symbolic link counts as not a regular file.
    if (errno == ELOOP) return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
    return tl::unexpected(last_os_error());
  }
  struct stat info {};
  tl::expected<std::string, std::error_code> result;
  if (::fstat(fd, &info) != 0) {
    result = tl::unexpected(last_os_error());
  } else if (!S_ISREG(info.st_mode)) {
    result = tl::unexpected(std::make_error_code(std::errc::invalid_argument));
  } else if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    result = tl::unexpected(std::make_error_code(std::errc::file_too_large));
  } else {
    result = read_bounded(fd, limit);
  }
  ::close(fd);
  return result;
}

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
