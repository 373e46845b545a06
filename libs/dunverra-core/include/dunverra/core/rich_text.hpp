// The catalog's small mark-up language: the checks a manifest text must pass,
// the link allow-list, and the parser into blocks and inlines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dunverra/core/manifest/error.hpp"

namespace dunverra_core::rich_text {

// The first problem of a text.
struct TextIssue {
  std::string message;
  manifest::ErrorCode code;  // invalid_value, unsafe_markup or disallowed_link

  bool operator==(const TextIssue&) const = default;
};

// Length in characters, forbidden characters, HTML-like mark-up, blank text;
// a line feed is allowed only when `multiline`.
std::optional<TextIssue> check_common(std::string_view text, std::size_t max_chars, bool multiline);

// check_common with line feeds allowed, then every "](" must open an
// allow-listed address closed by ")".
std::optional<TextIssue> check_rich_text(std::string_view text, std::size_t max_chars);

// The same rule as manifest::rules::is_allowlisted_url.
bool is_allowlisted_url(std::string_view text);

}  // namespace dunverra_core::rich_text
