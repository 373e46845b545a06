// Installing a downloaded package: the file is opened, locked against changes
// and hashed through one descriptor; then a package is handed to the system's
// installer, and a disk image is mounted at a private folder, its packages
// handed on one after another or, when it holds none, its plug-in bundles
// copied into the user's plug-in folders.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <tl/expected.hpp>

#include "dunverra/core/hash.hpp"
#include "dunverra/core/platform.hpp"

namespace dunverra_core::platform::installer {

// Where plug-in bundles from a disk image go.
struct BundleDestinations {
  std::filesystem::path vst3;
  std::filesystem::path components;

  // The user's plug-in folders of the two formats under `home`.
  static BundleDestinations of_user(const std::filesystem::path& home);
};

// Hands one package to the system's installer and answers its exit code.
using Opener =
    std::function<tl::expected<InstallerExit, InstallerError>(const std::filesystem::path&)>;

// The system services a disk image needs.
class DiskImageTools {
 public:
  virtual ~DiskImageTools() = default;
  // Makes the image's content readable under the empty `mount_folder`; fails
  // with operation "hdiutil attach".
  virtual tl::expected<void, PlatformError> attach(const std::filesystem::path& image,
                                                   const std::filesystem::path& mount_folder) = 0;
  // Undoes `attach`; true when it worked.
  virtual bool detach(const std::filesystem::path& mount_folder, bool force) = 0;
  // Copies a bundle folder to `destination`, keeping symbolic links as links
  // and file modes; a failure to run is operation "ditto".
  virtual tl::expected<InstallerExit, PlatformError> copy_bundle(
      const std::filesystem::path& bundle, const std::filesystem::path& destination) = 0;
};

// The open package, read-only for everyone while the object lives: its write
// bits are removed through the descriptor, never through a path that might
// name another file by then. Afterwards the mode found is put back with the
// owner's write bit set, so the owner can replace or delete the file.
class LockedPackage {
 public:
  // Fails with operation "open package" or "lock package".
  static tl::expected<std::unique_ptr<LockedPackage>, InstallerError> open(
      const std::filesystem::path& path);
  ~LockedPackage();
  LockedPackage(const LockedPackage&) = delete;
  LockedPackage& operator=(const LockedPackage&) = delete;

  // The SHA-256 of the file from its start; fails with operation "hash package".
  tl::expected<hash::Sha256Digest, InstallerError> digest() const;
  // The package is handed on by path: the path must still name the file that
  // was locked and hashed.
  tl::expected<void, InstallerError> still_named_by(const std::filesystem::path& path) const;

 private:
  explicit LockedPackage(int fd) : fd_(fd) {}
  int fd_;
  std::optional<unsigned> restore_mode_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// Counts the disk images mounted by this process, so that concurrent calls
// never share a mount folder name.
std::atomic<std::uint32_t>& mounts();

// The whole procedure; every way out restores the package's permissions,
// closes it and, for a disk image, detaches it and removes its mount folder.
tl::expected<InstallerExit, InstallerError> run_installer_with(
    const std::filesystem::path& package, const hash::Sha256Digest& expected, const Opener& opener,
    const BundleDestinations& destinations, DiskImageTools& tools);

}  // namespace dunverra_core::platform::installer
