// Disk images on Linux: 7-Zip extracts the image into the mount folder in
// place of a read-only mount, and bundles are copied by a recursive copy that
// keeps symbolic links and modes.
#pragma once

#include <filesystem>
#include <system_error>
#include <tl/expected.hpp>

#include "dunverra/core/platform/installer.hpp"
#include "dunverra/core/platform/process.hpp"

namespace dunverra_core::platform::linux_host {

// Copies `from` to `to`. Symbolic links are copied as links, never followed,
// and nothing in the destination is followed either: a link found where a
// folder or file goes is replaced, so nothing is written outside `to`. Files
// are written beside their target and renamed over it; folders that exist are
// merged into. Devices, sockets and pipes are skipped. A copy that fails
// part-way is undone: what it created is removed, what it replaced is put
// back and the folders that were there get their modes back.
tl::expected<void, std::error_code> copy_tree(const std::filesystem::path& from,
                                              const std::filesystem::path& to);

class SevenZipImages final : public installer::DiskImageTools {
 public:
  explicit SevenZipImages(process::ProgramRunner& runner) : runner_(runner) {}

  // Runs "7zz x"; a failed extraction leaves the mount folder empty.
  tl::expected<void, PlatformError> attach(const std::filesystem::path& image,
                                           const std::filesystem::path& mount_folder) override;
  // Removes what the extraction wrote; `force` changes nothing here.
  bool detach(const std::filesystem::path& mount_folder, bool force) override;
  tl::expected<InstallerExit, PlatformError> copy_bundle(
      const std::filesystem::path& bundle, const std::filesystem::path& destination) override;

 private:
  process::ProgramRunner& runner_;
};

}  // namespace dunverra_core::platform::linux_host
