// The platform on Linux, where the launcher is built and tested: each macOS
// service has a stand-in here. The host is described as a Mac with this
// machine's architecture, addresses and packages go to "xdg-open", the sealing
// key to the user's keyring, disk images are extracted by 7-Zip, and the
// plug-in folders are those of the macOS layout under the home folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "dunverra/core/platform.hpp"
#include "dunverra/core/platform/process.hpp"

namespace dunverra_core::platform::linux_host {

// The machine is reported as a Mac: its architecture from uname, its macOS
// version from this variable, else the default.
inline constexpr std::string_view kOsVersionVariable = "DUNVERRA_HOST_OS_VERSION";
inline constexpr std::string_view kDefaultOsVersion = "14.5";

// "x86_64" is x64, "aarch64" (or "arm64") is arm64; others fail with "uname".
tl::expected<target::HostArch, PlatformError> arch_from_machine(std::string_view machine);
tl::expected<target::HostTarget, PlatformError> host_target();

// The secret store's service name: the application's bundle identifier.
inline constexpr std::string_view kSecretService = "com.dunverra.desktop";
// The opener program and how long a caller waits for it.
inline constexpr std::string_view kOpener = "xdg-open";
inline constexpr std::chrono::seconds kOpenerWait{5};

// Hands a package to "xdg-open" and answers its exit code; one still running
// after the wait has taken the package and counts as 0.
tl::expected<InstallerExit, InstallerError> open_in_installer(const std::filesystem::path& package,
                                                              process::ProgramRunner& runner);

// Installs into the plug-in folders of the user's home folder.
tl::expected<InstallerExit, InstallerError> run_installer(const std::filesystem::path& package,
                                                          const hash::Sha256Digest& expected);

// Holds no state: copies are interchangeable and every call may come from any
// thread.
class LinuxPlatform final : public HostInfo,
                            public PluginLocations,
                            public PackageInstaller,
                            public SystemBrowser,
                            public UserSecretStore {
 public:
  tl::expected<target::HostTarget, PlatformError> host_target() override;
  tl::expected<std::vector<PluginDirectory>, PlatformError> standard_directories(
      PluginFormat format) override;
  tl::expected<InstallerExit, InstallerError> run_installer(
      const std::filesystem::path& package, const hash::Sha256Digest& expected) override;
  tl::expected<void, PlatformError> open_url(std::string_view url) override;
  tl::expected<Bytes, PlatformError> protect(std::span<const std::uint8_t> data) override;
  tl::expected<Bytes, PlatformError> unprotect(std::span<const std::uint8_t> sealed) override;
};

}  // namespace dunverra_core::platform::linux_host
