/*
 * Reads small regular files under a size limit. Replaces a file by writing a temporary file beside
 * the target, syncing it, and renaming it over the target. Each temporary name embeds the writing
 * process id, so remove_leftover_temporaries can delete only the files whose process no longer
 * exists. replace_file runs that cleanup once per folder per process, through clean_once, before
 * it creates its first temporary file there.
 */
#include "dunverra/core/file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace dunverra_core::file {
namespace {

std::error_code last_os_error() {
  return {errno, std::system_category()};
}

tl::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than asked, so this loops until everything is written. An
    // interrupted call is retried, and any other error stops the loop.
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
    // bytes.size() never exceeds limit, so the subtraction cannot wrap. For example, with limit 10
    // and 8 bytes held, a read of 3 fails as too large.
    if (static_cast<std::size_t>(got) > limit - bytes.size()) {
      return tl::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

constexpr std::string_view kTemporaryTag = ".tmp-";

// remove_leftover_temporaries for each folder once in this process: what a
// crash left is gone before the first new temporary file appears beside it.
void clean_once(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::set<std::filesystem::path> cleaned;  // guarded by mutex
  std::error_code error;
  const auto key = std::filesystem::weakly_canonical(folder, error);
  {
    std::lock_guard lock(mutex);
    // When canonicalising fails, the folder as given becomes the key, so two spellings of one
    // folder may each be cleaned once.
    if (!cleaned.insert(error ? folder : key).second) return;
  }
  remove_leftover_temporaries(folder);
}

}  // namespace

tl::expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path,
                                                           std::size_t limit) {
  // O_NONBLOCK stops the open from waiting on a FIFO or device; the regular-file check then
  // rejects it.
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

bool left_by_a_gone_process(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const auto dash = name.find('-');
  // At most nine digits are allowed, so the parsed id stays below a billion and cannot overflow
  // pid_t.
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return false;
  pid_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    pid = pid * 10 + (c - '0');
  }
  // kill with signal 0 only probes. ESRCH means no such process exists; any other failure, such as
  // EPERM, leaves the file in place.
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

void remove_leftover_temporaries(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // "." + target + ".tmp-" + pid + "-" + six characters of mkostemp.
    const auto tag = name.rfind(kTemporaryTag);
    if (name.front() != '.' || tag == std::string::npos || name.size() < 8 ||
        name[name.size() - 7] != '-' ||
        !left_by_a_gone_process(name,
                                std::string_view(name).substr(0, tag + kTemporaryTag.size()))) {
      continue;
    }
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) ::unlink(it->path().c_str());
  }
}

tl::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  clean_once(folder);
  std::string temporary = (folder / ("." + path.filename().string() + std::string(kTemporaryTag) +
                                     std::to_string(::getpid()) + "-XXXXXX"))
                              .string();
  // mkostemp replaces the six X characters and creates the file exclusively, so concurrent writers
  // in one process still get distinct names.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return tl::unexpected(last_os_error());

  auto result = fill(fd, bytes);
  // rename replaces the target in one step within the same folder, so readers see either the old
  // content or the new, never a partial write.
  if (result && std::rename(temporary.c_str(), path.c_str()) != 0) {
    result = tl::unexpected(last_os_error());
  }
  // Any failure after creation deletes the temporary file, so only a crash leaves one behind.
  if (!result) ::unlink(temporary.c_str());
  return result;
}

}  // namespace dunverra_core::file
