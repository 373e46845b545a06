/*
 * The Linux platform. The host target comes from uname and an environment variable and always
 * reports os macos. Installs go through run_installer_with, with 7-Zip extraction in place of
 * mounting and a spawned opener program. URLs are opened through that same opener, and data is
 * sealed with a key from a libsecret store. Each call builds its own runner or store.
 */
#include "dunverra/core/platform/linux_host.hpp"

#include <stdlib.h>
#include <sys/utsname.h>

#include <cerrno>
#include <system_error>

#include "dunverra/core/platform/browser.hpp"
#include "dunverra/core/platform/host.hpp"
#include "dunverra/core/platform/installer.hpp"
#include "dunverra/core/platform/linux_host/disk_image.hpp"
#include "dunverra/core/platform/linux_host/keyring.hpp"
#include "dunverra/core/platform/linux_host/spawn.hpp"
#include "dunverra/core/platform/plugin_paths.hpp"
#include "dunverra/core/platform/sealer.hpp"

namespace dunverra_core::platform::linux_host {
namespace {

process::ProgramOptions opener_options() {
  // Stderr is not captured, and the wait is limited to kOpenerWait.
  return process::ProgramOptions{.capture_stderr = false, .wait_limit = kOpenerWait};
}

}  // namespace

tl::expected<target::HostArch, PlatformError> arch_from_machine(std::string_view machine) {
  // x86_64 maps to x64, and aarch64 or arm64 to arm64. Any other machine name fails.
  if (machine == "x86_64") return target::HostArch::x64;
  if (machine == "aarch64" || machine == "arm64") return target::HostArch::arm64;
  return tl::unexpected(
      PlatformError::failed("uname", "unsupported architecture " + std::string(machine)));
}

tl::expected<target::HostTarget, PlatformError> host_target() {
  utsname names{};
  if (::uname(&names) != 0) {
    return tl::unexpected(
        PlatformError::failed("uname", std::error_code(errno, std::system_category()).message()));
  }
  auto arch = arch_from_machine(names.machine);
  if (!arch) return tl::unexpected(arch.error());
  const char* variable = ::getenv(std::string(kOsVersionVariable).c_str());
  // An unset or empty variable falls back to kDefaultOsVersion, and the variable's name becomes
  // the error's operation.
  const std::string_view text =
      (variable != nullptr && variable[0] != '\0') ? variable : kDefaultOsVersion;
  auto version = host::os_version_from_bytes(text, std::string(kOsVersionVariable));
  if (!version) return tl::unexpected(version.error());
  // The os is macos whatever the real host is.
  return target::HostTarget{*version, target::Os::macos, *arch};
}

tl::expected<InstallerExit, InstallerError> open_in_installer(const std::filesystem::path& package,
                                                              process::ProgramRunner& runner) {
  auto run = runner.run(std::string(kOpener), {package.string()}, opener_options());
  if (!run) {
    return tl::unexpected(
        InstallerError{PlatformError::failed("open Installer", run.error().message())});
  }
  // A run without an exit status counts as exit code 0.
  return InstallerExit{run->exit ? run->exit->exit_code() : 0};
}

tl::expected<InstallerExit, InstallerError> run_installer(const std::filesystem::path& package,
                                                          const hash::Sha256Digest& expected) {
  // Home is needed for the bundle destinations. Failing to find it stops before the package is
  // opened.
  auto home = plugin_paths::home_dir();
  if (!home) return tl::unexpected(InstallerError{home.error()});
  SpawnRunner runner;
  SevenZipImages images(runner);
  // Captures the local runner by reference, which is valid because the opener is used only inside
  // this call.
  const installer::Opener opener = [&runner](const std::filesystem::path& path) {
    return open_in_installer(path, runner);
  };
  return installer::run_installer_with(package, expected, opener,
                                       installer::BundleDestinations::of_user(*home), images);
}

tl::expected<target::HostTarget, PlatformError> LinuxPlatform::host_target() {
  return linux_host::host_target();
}

tl::expected<std::vector<PluginDirectory>, PlatformError> LinuxPlatform::standard_directories(
    PluginFormat format) {
  return plugin_paths::standard_directories(format);
}

tl::expected<InstallerExit, InstallerError> LinuxPlatform::run_installer(
    const std::filesystem::path& package, const hash::Sha256Digest& expected) {
  return linux_host::run_installer(package, expected);
}

tl::expected<void, PlatformError> LinuxPlatform::open_url(std::string_view url) {
  SpawnRunner runner;
  return browser::open_url(url, browser::Opener{std::string(kOpener), {}, opener_options()},
                           runner);
}

tl::expected<Bytes, PlatformError> LinuxPlatform::protect(std::span<const std::uint8_t> data) {
  LibsecretKeyStore store;
  // A new key store for each call; both protect and unprotect use kSecretService.
  return sealer::Sealer(store).protect(kSecretService, data);
}

tl::expected<Bytes, PlatformError> LinuxPlatform::unprotect(std::span<const std::uint8_t> sealed) {
  LibsecretKeyStore store;
  return sealer::Sealer(store).unprotect(kSecretService, sealed);
}

}  // namespace dunverra_core::platform::linux_host
