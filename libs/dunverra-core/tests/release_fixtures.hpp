// Release records for the tests of selection, product actions and badges,
// built directly rather than read from JSON.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "dunverra/core/manifest/release.hpp"

namespace dunverra_core::release_fixtures {

using manifest::release::Artifact;
using manifest::release::ArtifactFormat;
using manifest::release::Channel;
using manifest::release::ReleaseManifest;

// Parses a version literal; value() throws on a bad literal, so a typo fails the test at once.
inline version::Version v(const char* text) {
  return version::parse_version(text).value();
}

// Builds an artifact for one OS and architecture, a pkg by default, with no minimum OS unless
// min_os is given. The other fields are the same in every artifact.
inline Artifact build(target::Os os, target::Arch arch, const char* min_os = nullptr,
                      ArtifactFormat format = ArtifactFormat::pkg) {
  std::optional<target::OsVersion> minimum;
  if (min_os) minimum = target::OsVersion::parse(min_os).value();
  return Artifact{os, arch, format, 1, {}, "packages/x", minimum};
}

// Builds a release for product aurora on the stable channel unless told otherwise. The schema
// number, the publish time and the empty optional field are fixed, so releases differ only in
// version, channel, product and artifacts.
inline ReleaseManifest release(const char* version, std::vector<Artifact> artifacts,
                               Channel channel = Channel::stable,
                               const char* product_id = "aurora") {
  return ReleaseManifest{1,
                         product_id,
                         v(version),
                         channel,
                         "2024-05-01T12:00:00Z",
                         std::nullopt,
                         std::move(artifacts)};
}

}  // namespace dunverra_core::release_fixtures
