// Which build of a release a machine gets, the newest release it can install,
// the stable rollout bucket of a machine, and the user's channel preference.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dunverra/core/enum_text.hpp"

namespace dunverra_core::select {

// The release channel the user follows, kept in the settings; written as its
// text and read back with enum_json::read_enum. A type of its own, apart from
// the channel of a release, although the texts agree.
enum class ChannelPreference { stable, beta };

// A stable bucket from 0 to 99 for a machine (`subject`) and a release: the
// first two bytes of SHA-256(subject NUL product_id NUL version NUL), modulo 100.
std::uint8_t rollout_bucket(std::string_view subject, std::string_view product_id,
                            std::string_view version);

}  // namespace dunverra_core::select

template <>
struct dunverra_core::EnumTexts<dunverra_core::select::ChannelPreference> {
  static constexpr std::array<std::string_view, 2> values{"stable", "beta"};
};
