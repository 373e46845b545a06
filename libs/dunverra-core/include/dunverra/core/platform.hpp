// What the launcher needs from the operating system, behind five small
// interfaces, with the error they all share and the check of addresses that
// may be handed to the system browser.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "dunverra/core/enum_json.hpp"
#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/core/target.hpp"

namespace dunverra_core::platform {

using Bytes = std::vector<std::uint8_t>;

// The error of every platform operation.
struct PlatformError {
  // A step that failed: `operation` names it, `detail` is the system's error
  // text or a fixed explanation.
  struct Failed {
    std::string operation;
    std::string detail;
    bool operator==(const Failed&) const = default;
  };
  // An operation this platform does not offer.
  struct NotImplemented {
    std::string what;
    std::string platform;
    bool operator==(const NotImplemented&) const = default;
  };

  std::variant<Failed, NotImplemented> cause;

  static PlatformError failed(std::string operation, std::string detail);
  static PlatformError not_implemented(std::string what, std::string platform);

  // "<operation> failed: <detail>" or "<what> is not implemented on <platform>".
  std::string message() const;
  bool operator==(const PlatformError&) const = default;
};

// The two plug-in formats the launcher installs.
enum class PluginFormat { vst3, audio_unit };

// "VST3" or "Components".
std::string_view folder_name(PluginFormat format);

// One standard plug-in folder; the user's folder comes before the system one.
struct PluginDirectory {
  std::filesystem::path path;
  PluginFormat format = PluginFormat::vst3;
  bool system = false;
  bool operator==(const PluginDirectory&) const = default;
};

// The exit code of the installation step: a program ended by a signal counts as 1.
struct InstallerExit {
  std::int32_t code = 0;
  bool operator==(const InstallerExit&) const = default;
};

struct InstallerError {
  struct DigestMismatch {
    bool operator==(const DigestMismatch&) const = default;
  };
  struct Declined {
    bool operator==(const Declined&) const = default;
  };
  std::variant<PlatformError, DigestMismatch, Declined> cause;

  std::string message() const;
  bool operator==(const InstallerError&) const = default;
};

// How a device keeps its signing key: "hardware" or "software".
enum class KeyProtection { hardware, software };

// Reads the string "hardware" or "software", or a one-member object whose key
// is one of them and whose value is null; anything else is an error naming the
// two texts.
tl::expected<KeyProtection, enum_json::EnumJsonError> key_protection_from_json(
    const nlohmann::json& value);

// True only for 8 to 4096 bytes of printable ASCII without spaces that begin,
// ignoring letter case, with "https://" or "http://127.0.0.1:".
bool browser_url_allowed(std::string_view url);

class HostInfo {
 public:
  virtual ~HostInfo() = default;
  // The machine's OS version, OS and architecture.
  virtual tl::expected<target::HostTarget, PlatformError> host_target() = 0;
};

class PluginLocations {
 public:
  virtual ~PluginLocations() = default;
  // The user's folder of the format, then the system-wide one.
  virtual tl::expected<std::vector<PluginDirectory>, PlatformError> standard_directories(
      PluginFormat format) = 0;
};

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // Installs the package after checking its SHA-256; blocks until the
  // installation step has ended.
  virtual tl::expected<InstallerExit, InstallerError> run_installer(
      const std::filesystem::path& package, const hash::Sha256Digest& expected) = 0;
};

class SystemBrowser {
 public:
  virtual ~SystemBrowser() = default;
  // Refuses what `browser_url_allowed` refuses; nothing is started then.
  virtual tl::expected<void, PlatformError> open_url(std::string_view url) = 0;
};

class UserSecretStore {
 public:
  virtual ~UserSecretStore() = default;
  virtual tl::expected<Bytes, PlatformError> protect(std::span<const std::uint8_t> data) = 0;
  virtual tl::expected<Bytes, PlatformError> unprotect(std::span<const std::uint8_t> sealed) = 0;
};

}  // namespace dunverra_core::platform

template <>
struct dunverra_core::EnumTexts<dunverra_core::platform::KeyProtection> {
  static constexpr std::array<std::string_view, 2> values{"hardware", "software"};
};
