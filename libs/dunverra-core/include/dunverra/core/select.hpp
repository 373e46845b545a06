// Which build of a release a machine gets, the newest release it can install,
// the stable rollout bucket of a machine, and the user's channel preference.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/target.hpp"

namespace dunverra_core::select {

// The release channel the user follows, kept in the settings; written as its
// text and read back with enum_json::read_enum. A type of its own, apart from
// the channel of a release, although the texts agree.
enum class ChannelPreference { stable, beta };

// Why a release has no build for a machine, in the order the checks run.
namespace select_error {
struct BetaOnly {  // a beta release while beta releases are not allowed
  friend bool operator==(const BetaOnly&, const BetaOnly&) = default;
};
struct NoBuildForOs {  // nothing for the machine's OS
  target::Os os;
  friend bool operator==(const NoBuildForOs&, const NoBuildForOs&) = default;
};
struct NotSupported {  // builds for the OS, none for the machine's architecture
  target::HostArch arch;
  friend bool operator==(const NotSupported&, const NotSupported&) = default;
};
struct OsTooOld {  // every fitting build needs a newer OS; the smallest minimum
  target::OsVersion required;
  friend bool operator==(const OsTooOld&, const OsTooOld&) = default;
};
struct Ambiguous {  // more than one build fits
  friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
};
}  // namespace select_error

using SelectError =
    std::variant<select_error::BetaOnly, select_error::NoBuildForOs, select_error::NotSupported,
                 select_error::OsTooOld, select_error::Ambiguous>;

// The one artifact of `release` for `host`: same OS, same architecture (on a
// Mac a universal build only when there is none for its own), minimum OS met.
// The result points into `release`.
tl::expected<const manifest::release::Artifact*, SelectError> select_artifact(
    const manifest::release::ReleaseManifest& release, const target::HostTarget& host,
    bool allow_beta);

// A release with its selected artifact; both point into the list given.
struct Selection {
  const manifest::release::ReleaseManifest* release;
  const manifest::release::Artifact* artifact;
};

// The greatest version among the releases of `product_id` that have an
// artifact for `host`; of equal versions the first in the list.
std::optional<Selection> select_latest(std::span<const manifest::release::ReleaseManifest> releases,
                                       std::string_view product_id, const target::HostTarget& host,
                                       bool allow_beta);

// A stable bucket from 0 to 99 for a machine (`subject`) and a release: the
// first two bytes of SHA-256(subject NUL product_id NUL version NUL), modulo 100.
std::uint8_t rollout_bucket(std::string_view subject, std::string_view product_id,
                            std::string_view version);

}  // namespace dunverra_core::select

template <>
struct dunverra_core::EnumTexts<dunverra_core::select::ChannelPreference> {
  static constexpr std::array<std::string_view, 2> values{"stable", "beta"};
};
