// Launcher-update manifests: one version of the launcher itself with one
// update package per updater platform. Read and kept; nothing applies them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/core/manifest/error.hpp"
#include "dunverra/core/manifest/json.hpp"
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/version.hpp"

namespace dunverra_core::manifest::launcher {

// Named by their JSON keys ("windows-x86_64", ...), in this order.
enum class LauncherPlatform {
  windows_x86_64,
  windows_x86_64_nsis,
  windows_x86_64_msi,
  darwin_aarch64,
  darwin_aarch64_app,
  darwin_x86_64,
};

struct PlatformUpdate {
  std::string url;
  std::string signature;  // the Base64 text, not decoded
  hash::Sha256Digest sha256;
  std::uint64_t size_bytes;  // 1 to 2^53 - 1
};

struct LauncherUpdateManifest {
  std::uint32_t schema_version = 1;
  version::Version version;
  release::Channel channel;
  std::string pub_date;  // the RFC 3339 UTC text, unchanged
  std::optional<std::string> notes;
  std::optional<version::Version> minimum_supported_version;
  std::optional<std::uint8_t> rollout_percent;  // 0 to 100
  // At least one, in LauncherPlatform order whatever the document's order.
  std::vector<std::pair<LauncherPlatform, PlatformUpdate>> platforms;
};

tl::expected<LauncherUpdateManifest, ManifestError> launcher_update_manifest_from_value(
    const json::Value& value);

}  // namespace dunverra_core::manifest::launcher

template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::launcher::LauncherPlatform> {
  static constexpr std::array<std::string_view, 6> values{
      "windows-x86_64", "windows-x86_64-nsis", "windows-x86_64-msi",
      "darwin-aarch64", "darwin-aarch64-app",  "darwin-x86_64"};
};
