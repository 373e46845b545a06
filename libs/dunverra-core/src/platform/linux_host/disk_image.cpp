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
constexpr std::string_view kKeptPrefix = ".dunverra-kept-";

// A name beside `target`, of this process, for `prefix`'s use.
fs::path beside(const fs::path& target, std::string_view prefix) {
  return target.parent_path() /
         (std::string(prefix) + std::to_string(::getpid()) + "-" + target.filename().native());
}

// A name beside `target` for writing before the rename over it.
fs::path staging_name(const fs::path& target) {
  return beside(target, kStagingPrefix);
}

// Staged files and links that a crashed copy left in `folder`, and what it
// kept of the user's: an entry kept under a name beside its own goes back to
// that name when nothing took its place, and is removed otherwise.
void remove_leftover_staging(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    const std::string name = it->path().filename().native();
    if (it->is_directory(ignored)) continue;
    if (file::left_by_a_gone_process(name, kKeptPrefix)) {
      const fs::path own = folder / name.substr(name.find('-', kKeptPrefix.size()) + 1);
      struct stat info {};
      if (::lstat(own.c_str(), &info) != 0 && errno == ENOENT &&
          ::rename(it->path().c_str(), own.c_str()) == 0) {
        continue;
      }
      ::unlink(it->path().c_str());
    } else if (file::left_by_a_gone_process(name, kStagingPrefix)) {
      ::unlink(it->path().c_str());
    }
  }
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

// What a copy changed among what the user had, so that a failed copy can be
// undone: the entries it created, the user's entries it replaced (kept under
// another name until the copy ends) and the user's folders whose mode it
// changed. Nothing is recorded inside a folder the copy created: removing that
// folder undoes it all.
class CopyJournal {
 public:
  void created(const fs::path& path) { changes_.push_back({Kind::created, path, {}, 0}); }
  void kept(const fs::path& path, const fs::path& kept_at) {
    changes_.push_back({Kind::kept, path, kept_at, 0});
  }
  void mode_changed(const fs::path& folder, mode_t mode) {
    changes_.push_back({Kind::mode_changed, folder, {}, mode});
  }

  // The copy is complete: what was replaced is let go.
  void commit() {
    for (const Change& change : changes_) {
      if (change.kind == Kind::kept) ::unlink(change.kept_at.c_str());
    }
  }

  // The copy failed: every change is undone, the last first.
  void roll_back() {
    // A folder's own mode, set when it was filled, may no longer let its
    // entries be changed.
    for (const Change& change : changes_) {
      if (change.kind == Kind::mode_changed) ::chmod(change.path.c_str(), 0700);
    }
    for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
      switch (change->kind) {
        case Kind::created:
          remove_created(change->path);
          break;
        case Kind::kept:
          ::rename(change->kept_at.c_str(), change->path.c_str());
          break;
        case Kind::mode_changed:
          ::chmod(change->path.c_str(), change->mode);
          break;
      }
    }
  }

 private:
  enum class Kind { created, kept, mode_changed };
  struct Change {
    Kind kind;
    fs::path path;
    fs::path kept_at;
    mode_t mode;
  };

  static void remove_created(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
      ::unlink(path.c_str());
      return;
    }
    ::chmod(path.c_str(), 0700);
    make_folders_writable(path);
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }

  std::vector<Change> changes_;
};

// Keeps the user's entry at `to` (not a folder) under a name beside it. A
// second link to it leaves `to` in place until it is replaced; where no link
// can be made, it is moved.
tl::expected<void, std::error_code> keep_aside(const fs::path& to, CopyJournal& journal,
                                               bool link_first) {
  const fs::path kept_at = beside(to, kKeptPrefix);
  ::unlink(kept_at.c_str());
  if (!(link_first && ::linkat(AT_FDCWD, to.c_str(), AT_FDCWD, kept_at.c_str(), 0) == 0) &&
      ::rename(to.c_str(), kept_at.c_str()) != 0) {
    return tl::unexpected(last_error());
  }
  journal.kept(to, kept_at);
  return {};
}

// Before `to` is replaced by a file or a link: records a new entry as
// created, or keeps what the user has there. A folder there is not replaced.
tl::expected<void, std::error_code> note_replacement(const fs::path& to, CopyJournal* journal) {
  if (journal == nullptr) return {};
  struct stat info {};
  if (::lstat(to.c_str(), &info) != 0) {
    if (errno != ENOENT) return tl::unexpected(last_error());
    journal->created(to);
    return {};
  }
  if (S_ISDIR(info.st_mode)) return tl::unexpected(std::make_error_code(std::errc::is_a_directory));
  return keep_aside(to, *journal, true);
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

tl::expected<void, std::error_code> copy_file(const fs::path& from, const fs::path& to, mode_t mode,
                                              CopyJournal* journal) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!source.valid()) return tl::unexpected(last_error());
  const fs::path staging = staging_name(to);
  ::unlink(staging.c_str());
  UniqueFd target(
      ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!target.valid()) return tl::unexpected(last_error());
  auto copied = copy_bytes(source.get(), target.get());
  if (copied && ::fchmod(target.get(), mode) != 0) copied = tl::unexpected(last_error());
  if (copied) copied = note_replacement(to, journal);
  if (copied && ::rename(staging.c_str(), to.c_str()) != 0) copied = tl::unexpected(last_error());
  if (!copied) ::unlink(staging.c_str());
  return copied;
}

tl::expected<void, std::error_code> copy_link(const fs::path& from, const fs::path& to,
                                              CopyJournal* journal) {
  std::error_code error;
  const fs::path target = fs::read_symlink(from, error);
  if (error) return tl::unexpected(error);
  const fs::path staging = staging_name(to);
  ::unlink(staging.c_str());
  if (::symlink(target.c_str(), staging.c_str()) != 0) return tl::unexpected(last_error());
  auto copied = note_replacement(to, journal);
  if (copied && ::rename(staging.c_str(), to.c_str()) != 0) copied = tl::unexpected(last_error());
  if (!copied) ::unlink(staging.c_str());
  return copied;
}

// A real folder at `to` to fill: one that exists is kept, anything else there
// (a link, a file) is set aside first. Answers whether the folder is new.
// Without a journal `to` lies in a folder the copy created, where nothing was.
tl::expected<bool, std::error_code> real_folder(const fs::path& to, CopyJournal* journal) {
  if (journal != nullptr) {
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) {
        journal->mode_changed(to, info.st_mode & 07777);
        return false;
      }
      if (auto kept = keep_aside(to, *journal, false); !kept) return tl::unexpected(kept.error());
    } else if (errno != ENOENT) {
      return tl::unexpected(last_error());
    }
  }
  if (::mkdir(to.c_str(), 0700) != 0) return tl::unexpected(last_error());
  if (journal != nullptr) journal->created(to);
  return true;
}

// Copies one entry; `journal` is null inside a folder the copy created.
tl::expected<void, std::error_code> copy_entry(const fs::path& from, const fs::path& to,
                                               CopyJournal* journal) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return tl::unexpected(last_error());
  const mode_t mode = info.st_mode & 07777;
  if (S_ISLNK(info.st_mode)) return copy_link(from, to, journal);
  if (S_ISREG(info.st_mode)) return copy_file(from, to, mode, journal);
  if (!S_ISDIR(info.st_mode)) return {};
  const auto created = real_folder(to, journal);
  if (!created) return tl::unexpected(created.error());
  CopyJournal* inside = *created ? nullptr : journal;
  // Writable while it is filled; its own mode is set last.
  if (::chmod(to.c_str(), 0700) != 0) return tl::unexpected(last_error());
  remove_leftover_staging(to);
  std::error_code error;
  for (fs::directory_iterator it(from, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (auto copied = copy_entry(it->path(), to / it->path().filename(), inside); !copied) {
      return copied;
    }
  }
  if (error) return tl::unexpected(error);
  if (::chmod(to.c_str(), mode) != 0) return tl::unexpected(last_error());
  return {};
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
  CopyJournal journal;
  auto copied = copy_entry(from, to, &journal);
  if (copied) {
    journal.commit();
  } else {
    journal.roll_back();
  }
  return copied;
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
