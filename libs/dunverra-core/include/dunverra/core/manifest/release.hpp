// Release manifests: one version of one product on one channel, with the
// installable builds for each operating system and architecture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/core/manifest/error.hpp"
#include "dunverra/core/manifest/json.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/core/version.hpp"

namespace dunverra_core::manifest::release {

// The channel of a release or launcher update; Channel::parse is parse_text<Channel>.
enum class Channel { stable, beta };
// The package format of an artifact; also the downloaded file's extension.
enum class ArtifactFormat { zip, exe, msi, pkg, dmg };

// One installable build. The install method is not kept: only
// "approved-installer-adapter" is accepted.
struct Artifact {
  target::Os os;
  target::Arch arch;
  ArtifactFormat format;
  std::uint64_t size_bytes;  // 1 to 2^53 - 1
  hash::Sha256Digest sha256;
  std::string download_reference;
  std::optional<target::OsVersion> min_os;  // the lowest OS version the build runs on
};

struct ReleaseManifest {
  std::uint32_t schema_version = 1;
  std::string product_id;
  version::Version version;
  Channel channel;
  std::string published_at;  // the RFC 3339 UTC text, unchanged
  std::optional<std::string> notes;
  std::vector<Artifact> artifacts;  // 1 to 64, in document order
};

// The validated release, or the first problem of the document.
tl::expected<ReleaseManifest, ManifestError> release_manifest_from_value(const json::Value& value);

}  // namespace dunverra_core::manifest::release

template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::release::Channel> {
  static constexpr std::array<std::string_view, 2> values{"stable", "beta"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::release::ArtifactFormat> {
  static constexpr std::array<std::string_view, 5> values{"zip", "exe", "msi", "pkg", "dmg"};
};
