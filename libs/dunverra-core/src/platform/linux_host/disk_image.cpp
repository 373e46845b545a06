#include "dunverra/core/platform/linux_host/disk_image.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "dunverra/core/file.hpp"
#include "dunverra/core/utf8.hpp"
#include "platform/linux_host/fd.hpp"
#include "platform/text.hpp"

namespace dunverra_core::platform::linux_host {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxDetailChars = 300;
constexpr const char* kSevenZip = "7zz";

std::error_code last_error() {
  return {errno, std::system_category()};
}

constexpr std::string_view kStagingPrefix = ".dunverra-copy-";

// A name beside `target` for writing before the rename over it.
fs::path staging_name(const fs::path& target) {
  return target.parent_path() / (std::string(kStagingPrefix) + std::to_string(::getpid()) + "-" +
                                 target.filename().native());
}

// Staged files and links that a crashed copy left in `folder`.
void remove_leftover_staging(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (file::left_by_a_gone_process(it->path().filename().native(), kStagingPrefix) &&
        !it->is_directory(ignored)) {
      ::unlink(it->path().c_str());
    }
  }
}

tl::expected<void, std::error_code> copy_bytes(int from, int to) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return tl::unexpected(last_error());
      }
      done += put;
    }
  }
}

tl::expected<void, std::error_code> copy_file(const fs::path& from, const fs::path& to,
                                              mode_t mode) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!source.valid()) return tl::unexpected(last_error());
  const fs::path staging = staging_name(to);
  ::unlink(staging.c_str());
  UniqueFd target(
      ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!target.valid()) return tl::unexpected(last_error());
  auto copied = copy_bytes(source.get(), target.get());
  if (copied && ::fchmod(target.get(), mode) != 0) copied = tl::unexpected(last_error());
  if (copied && ::rename(staging.c_str(), to.c_str()) != 0) copied = tl::unexpected(last_error());
  if (!copied) ::unlink(staging.c_str());
  return copied;
}

tl::expected<void, std::error_code> copy_link(const fs::path& from, const fs::path& to) {
  std::error_code error;
  const fs::path target = fs::read_symlink(from, error);
  if (error) return tl::unexpected(error);
  const fs::path staging = staging_name(to);
  ::unlink(staging.c_str());
  if (::symlink(target.c_str(), staging.c_str()) != 0) return tl::unexpected(last_error());
  if (::rename(staging.c_str(), to.c_str()) != 0) {
    const std::error_code failed = last_error();
    ::unlink(staging.c_str());
    return tl::unexpected(failed);
  }
  return {};
}

// A real folder at `to`: one that exists is kept, anything else there (a link,
// a file) is removed first.
tl::expected<void, std::error_code> real_folder(const fs::path& to) {
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    if (::unlink(to.c_str()) != 0) return tl::unexpected(last_error());
  } else if (errno != ENOENT) {
    return tl::unexpected(last_error());
  }
  if (::mkdir(to.c_str(), 0700) != 0) return tl::unexpected(last_error());
  return {};
}

tl::expected<void, std::error_code> copy_entry(const fs::path& from, const fs::path& to) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return tl::unexpected(last_error());
  const mode_t mode = info.st_mode & 07777;
  if (S_ISLNK(info.st_mode)) return copy_link(from, to);
  if (S_ISREG(info.st_mode)) return copy_file(from, to, mode);
  if (!S_ISDIR(info.st_mode)) return {};
  if (auto made = real_folder(to); !made) return made;
  // Writable while it is filled; its own mode is set last.
  if (::chmod(to.c_str(), 0700) != 0) return tl::unexpected(last_error());
  remove_leftover_staging(to);
  std::error_code error;
  for (fs::directory_iterator it(from, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (auto copied = copy_entry(it->path(), to / it->path().filename()); !copied) return copied;
  }
  if (error) return tl::unexpected(error);
  if (::chmod(to.c_str(), mode) != 0) return tl::unexpected(last_error());
  return {};
}

// Gives the owner write access to every folder below `folder`, so that what an
// extraction left read-only can be removed.
void make_folders_writable(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
}

bool empty_folder(const fs::path& folder) {
  make_folders_writable(folder);
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    fs::remove_all(it->path(), error);
    if (error) return false;
  }
  return !error;
}

// 7-Zip writes an absolute link target of the image as a path below the
// extraction folder, which is deleted after the installation: a link left
// that way could be planted by anyone who creates that folder again. The
// target goes back to what the image stores, as a mounted image shows it.
tl::expected<void, std::error_code> restore_absolute_links(const fs::path& mount_folder) {
  const std::string prefix = mount_folder.string();
  std::error_code error;
  for (fs::recursive_directory_iterator it(mount_folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    const std::string target = fs::read_symlink(it->path(), error).string();
    if (error) break;
    if (!target.starts_with(prefix) ||
        (target.size() > prefix.size() && target[prefix.size()] != '/')) {
      continue;
    }
    const std::string stored = target.size() == prefix.size() ? "/" : target.substr(prefix.size());
    if (::unlink(it->path().c_str()) != 0 || ::symlink(stored.c_str(), it->path().c_str()) != 0) {
      return tl::unexpected(last_error());
    }
  }
  if (error) return tl::unexpected(error);
  return {};
}

}  // namespace

tl::expected<void, std::error_code> copy_tree(const fs::path& from, const fs::path& to) {
  return copy_entry(from, to);
}

tl::expected<void, PlatformError> SevenZipImages::attach(const fs::path& image,
                                                         const fs::path& mount_folder) {
  // "--" ends the switches, so no image name is read as one.
  std::error_code error;
  const fs::path source = fs::absolute(image, error);
  if (error) return tl::unexpected(PlatformError::failed("hdiutil attach", error.message()));
  const std::vector<std::string> args{"x",  "-y",           "-bd", "-o" + mount_folder.string(),
                                      "--", source.string()};
  auto run = runner_.run(kSevenZip, args, {.capture_stderr = true, .wait_limit = std::nullopt});
  if (!run) return tl::unexpected(PlatformError::failed("hdiutil attach", run.error().message()));
  if (run->exit && run->exit->success()) {
    auto restored = restore_absolute_links(mount_folder);
    if (restored) return {};
    empty_folder(mount_folder);
    return tl::unexpected(PlatformError::failed("hdiutil attach", restored.error().message()));
  }
  empty_folder(mount_folder);
  // Trimmed before it is cut, so that the cut keeps what was said.
  const std::u32string complaint = utf8::decode(run->stderr_output);
  std::string detail = utf8::encode(text::trim_white_space(complaint).substr(0, kMaxDetailChars));
  if (detail.empty() && run->exit) detail = "exit status " + run->exit->describe();
  return tl::unexpected(PlatformError::failed("hdiutil attach", detail));
}

bool SevenZipImages::detach(const fs::path& mount_folder, bool /*force*/) {
  return empty_folder(mount_folder);
}

tl::expected<InstallerExit, PlatformError> SevenZipImages::copy_bundle(
    const fs::path& bundle, const fs::path& destination) {
  auto copied = copy_tree(bundle, destination);
  if (!copied) return tl::unexpected(PlatformError::failed("ditto", copied.error().message()));
  return InstallerExit{0};
}

}  // namespace dunverra_core::platform::linux_host
