/*
 * Installs a downloaded package only after pinning the file. It opens the file, removes its write
 * bits, hashes it through the same descriptor, and confirms the path still names the same inode. A
 * .pkg or .mpkg goes straight to the opener. A .dmg is attached through DiskImageTools at a
 * private temp folder. Then its packages are opened, or, if it has none, its plug-in bundles are
 * copied to the user's VST3 and Components folders. MountPoint ties detaching and folder removal
 * to scope, and LockedPackage restores the file mode when it is destroyed.
 */
#include "dunverra/core/platform/installer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "dunverra/core/file.hpp"
#include "dunverra/core/platform/plugin_paths.hpp"
#include "platform/text.hpp"

namespace dunverra_core::platform::installer {
namespace {

namespace fs = std::filesystem;

enum class Kind { package, disk_image };

// Cleared on the package while it is locked.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

tl::unexpected<InstallerError> fail(std::string operation, std::string detail) {
  return tl::unexpected(
      InstallerError{PlatformError::failed(std::move(operation), std::move(detail))});
}

std::string os_error(int code) {
  return std::error_code(code, std::system_category()).message();
}

// Matches against the file name only, never the folder part of the path.
bool extension_is(const fs::path& path, std::initializer_list<std::string_view> choices) {
  const std::string name = path.filename().native();
  return std::any_of(choices.begin(), choices.end(),
                     [&](std::string_view choice) { return text::has_extension(name, choice); });
}

bool is_package(const fs::path& path) {
  return extension_is(path, {"pkg", "mpkg"});
}

// A name matching none of the extensions gives nullopt. run_installer_with then rejects it before
// the file is opened.
std::optional<Kind> kind_of(const fs::path& path) {
  if (is_package(path)) return Kind::package;
  if (extension_is(path, {"dmg"})) return Kind::disk_image;
  return std::nullopt;
}

// A private folder at which the image is mounted; dropping it detaches the
// image (twice without force, a second apart, then with force) and removes the
// folder. Detach failures are not reported.
class MountPoint {
 public:
  MountPoint(fs::path folder, DiskImageTools& tools) : folder_(std::move(folder)), tools_(tools) {}
  // fs::remove deletes only an empty folder, so if every detach failed, the folder and what is in
  // it stay.
  ~MountPoint() {
    if (attached_ && !tools_.detach(folder_, false)) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (!tools_.detach(folder_, false)) tools_.detach(folder_, true);
    }
    std::error_code ignored;
    fs::remove(folder_, ignored);
  }
  MountPoint(const MountPoint&) = delete;
  MountPoint& operator=(const MountPoint&) = delete;

  const fs::path& folder() const { return folder_; }
  void mark_attached() { attached_ = true; }

 private:
  fs::path folder_;
  DiskImageTools& tools_;
  // Set only after attach succeeds, so a failed attach only removes the folder.
  bool attached_ = false;
};

// The nanoseconds within the current second, from 0 to 999,999,999, or 0 if the clock is before
// the epoch. It adds variety to mount folder names.
std::uint32_t subsecond_nanos() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
  return static_cast<std::uint32_t>(nanos.count() % 1'000'000'000);
}

// Used both to name mount folders and to recognise leftovers.
constexpr std::string_view kMountPrefix = "dunverra-dmg-";

// Mount folders that a crashed run of this program left in `temp`, with what
// was extracted into them (made writable first: images hold read-only folders).
void remove_leftover_mounts(const fs::path& temp) {
  std::error_code error;
  // Skips entries that left_by_a_gone_process rejects, anything that is not a real folder (lstat
  // does not follow links), and folders another user owns.
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
    struct stat info {};
    if (!file::left_by_a_gone_process(it->path().filename().native(), kMountPrefix) ||
        ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    std::error_code ignored;
    // Symbolic links are not followed, so only folders inside the leftover are made writable.
    for (fs::recursive_directory_iterator inner(it->path(), ignored), last;
         !ignored && inner != last; inner.increment(ignored)) {
      if (inner->is_directory(ignored) && !inner->is_symlink(ignored)) {
        fs::permissions(inner->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(it->path(), ignored);
  }
}

tl::expected<fs::path, InstallerError> make_mount_folder() {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return fail("mount point", error.message());
  remove_leftover_mounts(temp);
  const fs::path folder =
      temp / (std::string(kMountPrefix) + std::to_string(::getpid()) + "-" +
              std::to_string(mounts().fetch_add(1)) + "-" + std::to_string(subsecond_nanos()));
  if (::mkdir(folder.c_str(), 0700) != 0) return fail("mount point", os_error(errno));
  return folder;
}

struct Contents {
  std::vector<fs::path> packages;
  std::vector<fs::path> bundles;
};

// The top level of the mounted image: hidden entries and symbolic links are
// skipped; a package counts whatever its type, a bundle only as a folder.
tl::expected<Contents, InstallerError> contents_of(const fs::path& folder) {
  Contents contents;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return fail("read image", error.message());
  // An iteration error ends the listing without being reported, and what was read so far is used.
  // Sorting makes the install order follow the paths.
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const fs::path& entry = it->path();
    if (entry.filename().native().starts_with('.')) continue;
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    if (is_package(entry)) {
      contents.packages.push_back(entry);
    } else if (S_ISDIR(info.st_mode) && extension_is(entry, {"component", "vst3"})) {
      contents.bundles.push_back(entry);
    }
  }
  std::sort(contents.packages.begin(), contents.packages.end());
  std::sort(contents.bundles.begin(), contents.bundles.end());
  return contents;
}

tl::expected<InstallerExit, InstallerError> open_packages(const std::vector<fs::path>& packages,
                                                          const Opener& opener) {
  // Stops at the first opener failure or nonzero exit and returns it unchanged. Only when every
  // package exits with 0 is 0 returned.
  for (const fs::path& package : packages) {
    auto exit = opener(package);
    if (!exit || exit->code != 0) return exit;
  }
  return InstallerExit{0};
}

tl::expected<InstallerExit, InstallerError> copy_bundles(const std::vector<fs::path>& bundles,
                                                         const BundleDestinations& destinations,
                                                         DiskImageTools& tools) {
  for (const fs::path& bundle : bundles) {
    // Bundles ending in vst3 go to the VST3 folder and all others to Components. The destination
    // folder is created if missing, and a nonzero copy exit ends the loop.
    const fs::path& folder =
        extension_is(bundle, {"vst3"}) ? destinations.vst3 : destinations.components;
    const fs::path name = bundle.filename();
    if (name.empty()) return fail("copy bundle", "no name");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail("copy bundle", error.message());
    auto exit = tools.copy_bundle(bundle, folder / name);
    if (!exit) return tl::unexpected(InstallerError{exit.error()});
    if (exit->code != 0) return *exit;
  }
  return InstallerExit{0};
}

tl::expected<InstallerExit, InstallerError> install_disk_image(
    const fs::path& image, const Opener& opener, const BundleDestinations& destinations,
    DiskImageTools& tools) {
  auto folder = make_mount_folder();
  if (!folder) return tl::unexpected(folder.error());
  MountPoint mount(std::move(*folder), tools);
  // mark_attached comes only after this succeeds, so a failed attach makes the destructor remove
  // the folder without detaching.
  if (auto attached = tools.attach(image, mount.folder()); !attached) {
    return tl::unexpected(InstallerError{attached.error()});
  }
  mount.mark_attached();
  auto contents = contents_of(mount.folder());
  if (!contents) return tl::unexpected(contents.error());
  // Packages take precedence: an image with both packages and bundles only opens its packages.
  if (!contents->packages.empty()) return open_packages(contents->packages, opener);
  if (contents->bundles.empty()) return fail("disk image", "no package and no plug-in bundle");
  return copy_bundles(contents->bundles, destinations, tools);
}

}  // namespace

tl::expected<std::unique_ptr<LockedPackage>, InstallerError> LockedPackage::open(
    const fs::path& path) {
  // A NUL would cut the path when it is passed as a C string.
  if (path.native().find('\0') != std::string::npos) {
    return fail("lock package", "path with a NUL byte");
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open package", os_error(errno));
  // Owned right after open, so every later failure closes the descriptor. restore_mode_ stays
  // empty until fchmod succeeds, so the destructor never changes a mode it did not remove.
  auto package = std::unique_ptr<LockedPackage>(new LockedPackage(fd));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail("lock package", os_error(errno));
  const mode_t mode = info.st_mode & 07777;
  // Mode 0644 is locked as 0444. It is restored with owner write added, so 0644 and 0444 both come
  // back as 0644.
  if (::fchmod(fd, mode & ~kWriteBits) != 0) return fail("lock package", os_error(errno));
  package->restore_mode_ = mode | S_IWUSR;
  package->device_ = info.st_dev;
  package->inode_ = info.st_ino;
  return package;
}

LockedPackage::~LockedPackage() {
  if (restore_mode_) ::fchmod(fd_, static_cast<mode_t>(*restore_mode_));
  ::close(fd_);
}

tl::expected<hash::Sha256Digest, InstallerError> LockedPackage::digest() const {
  // Reading moves the descriptor's offset: a second digest starts over.
  if (::lseek(fd_, 0, SEEK_SET) != 0) return fail("hash package", os_error(errno));
  hash::FdReader reader(fd_);
  auto digest = hash::sha256_reader(reader);
  if (!digest) return fail("hash package", digest.error().message());
  return *digest;
}

// stat follows links and compares with the device and inode taken at open, so a path swapped after
// hashing is caught.
tl::expected<void, InstallerError> LockedPackage::still_named_by(const fs::path& path) const {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail("lock package", os_error(errno));
  if (info.st_dev != device_ || info.st_ino != inode_) {
    return fail("lock package", "the package was replaced while it was checked");
  }
  return {};
}

BundleDestinations BundleDestinations::of_user(const fs::path& home) {
  // The user's folder comes first, before the system-wide one.
  const auto user_folder = [&home](PluginFormat format) {
    // Takes the first directory for each format, which must exist.
    return plugin_paths::directories_under(home, format).front().path;
  };
  return BundleDestinations{user_folder(PluginFormat::vst3), user_folder(PluginFormat::audio_unit)};
}

// Shared by the whole process; make_mount_folder takes the next value for each mount.
std::atomic<std::uint32_t>& mounts() {
  static std::atomic<std::uint32_t> counter{0};
  return counter;
}

// The order is kind, lock, hash, constant-time compare, same-file check, then install. The package
// stays read-only until the lock is released at return, which is after the installer or copy has
// run.
tl::expected<InstallerExit, InstallerError> run_installer_with(
    const fs::path& package, const hash::Sha256Digest& expected, const Opener& opener,
    const BundleDestinations& destinations, DiskImageTools& tools) {
  const auto kind = kind_of(package);
  if (!kind) return fail("installer", "only .pkg, .mpkg or .dmg packages");
  auto locked = LockedPackage::open(package);
  if (!locked) return tl::unexpected(locked.error());
  auto digest = (*locked)->digest();
  if (!digest) return tl::unexpected(digest.error());
  if (!hash::Sha256Digest::ct_eq(*digest, expected)) {
    return tl::unexpected(InstallerError{InstallerError::DigestMismatch{}});
  }
  if (auto same = (*locked)->still_named_by(package); !same) return tl::unexpected(same.error());
  // The opener is given the path, which still_named_by has just tied to the hashed file.
  if (*kind == Kind::package) return opener(package);
  return install_disk_image(package, opener, destinations, tools);
}

}  // namespace dunverra_core::platform::installer
