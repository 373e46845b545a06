/*
 * Chooses which build of a release to install on a host, and the newest installable release of a
 * product. select_artifact narrows the artifacts by OS, then by the host's build architecture
 * (falling back to a universal build on macOS), then by minimum OS version, returning a distinct
 * error when a step leaves nothing or more than one candidate. select_latest keeps the highest
 * version among a product's releases that yield an artifact. rollout_bucket hashes a subject,
 * product and version into a bucket from 0 to 99.
 */
#include "dunverra/core/select.hpp"

#include <algorithm>

#include "dunverra/core/hash.hpp"

namespace dunverra_core::select {
namespace {

using manifest::release::Artifact;
using manifest::release::Channel;
using manifest::release::ReleaseManifest;

bool runs_on(const Artifact& artifact, const target::HostTarget& host) {
  // An artifact with no minimum OS runs on any version.
  return !artifact.min_os || *artifact.min_os <= host.os_version;
}

}  // namespace

tl::expected<const Artifact*, SelectError> select_artifact(const ReleaseManifest& release,
                                                           const target::HostTarget& host,
                                                           bool allow_beta) {
  if (!allow_beta && release.channel == Channel::beta) {
    return tl::unexpected(select_error::BetaOnly{});
  }
  const auto for_os = [&](const Artifact& a) { return a.os == host.os; };
  if (std::none_of(release.artifacts.begin(), release.artifacts.end(), for_os)) {
    return tl::unexpected(select_error::NoBuildForOs{host.os});
  }
  // A Mac takes a universal build only when none is made for its own architecture.
  target::Arch arch = target::build_arch(host.arch);
  const auto for_machine = [&](const Artifact& a) { return for_os(a) && a.arch == arch; };
  if (std::none_of(release.artifacts.begin(), release.artifacts.end(), for_machine)) {
    // for_machine captures arch by reference, so reassigning it retargets the same lambda to
    // universal builds.
    arch = target::Arch::universal;
    if (host.os != target::Os::macos ||
        std::none_of(release.artifacts.begin(), release.artifacts.end(), for_machine)) {
      return tl::unexpected(select_error::NotSupported{host.arch});
    }
  }
  const Artifact* selected = nullptr;
  const Artifact* lowest_requirement = nullptr;
  for (const Artifact& artifact : release.artifacts) {
    if (!for_machine(artifact)) continue;
    if (runs_on(artifact, host)) {
      // Two builds for the same OS and architecture that both run on the host give an error rather
      // than a pick.
      if (selected) return tl::unexpected(select_error::Ambiguous{});
      selected = &artifact;
    } else if (!lowest_requirement || *artifact.min_os < *lowest_requirement->min_os) {
      // Among builds the host is too old for, the lowest minimum is kept, so the error names the
      // smallest version that would admit one.
      lowest_requirement = &artifact;
    }
  }
  if (selected) return selected;
  // Here for_machine matched some artifact and none ran, so each match had a min_os and
  // lowest_requirement is set.
  return tl::unexpected(select_error::OsTooOld{*lowest_requirement->min_os});
}

std::optional<Selection> select_latest(std::span<const ReleaseManifest> releases,
                                       std::string_view product_id, const target::HostTarget& host,
                                       bool allow_beta) {
  std::optional<Selection> latest;
  for (const ReleaseManifest& release : releases) {
    if (release.product_id != product_id) continue;
    const auto artifact = select_artifact(release, host, allow_beta);
    if (!artifact) continue;
    // Strictly greater, so ties keep the first release seen.
    if (!latest || release.version > latest->release->version) {
      latest = Selection{&release, *artifact};
    }
  }
  return latest;
}

std::uint8_t rollout_bucket(std::string_view subject, std::string_view product_id,
                            std::string_view version) {
  // The zero bytes keep different splits of the same characters apart.
  static constexpr std::string_view kSeparator("\0", 1);
  hash::Sha256Stream stream;
  for (std::string_view field : {subject, product_id, version}) {
    stream.update(field);
    stream.update(kSeparator);
  }
  const hash::Sha256Digest digest = std::move(stream).finish();
  const auto& bytes = digest.bytes();
  // The first two digest bytes form 0 to 65535, reduced to 0 to 99; bytes 0x01 and 0x2C give 300,
  // bucket 0.
  return static_cast<std::uint8_t>((bytes[0] << 8 | bytes[1]) % 100);
}

}  // namespace dunverra_core::select
