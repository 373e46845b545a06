// Small text helpers shared by the platform modules: byte-wise ASCII case
// folding, trimming, UTF-8 repair and the extension of a file name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dunverra_core::platform::text {

bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

bool is_ascii_whitespace(char c);
std::string_view trim_ascii_whitespace(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// Decodes UTF-8 with every byte of an ill-formed sequence read as U+FFFD, and
// keeps at most the first `max_chars` scalar values.
std::string utf8_lossy(std::string_view bytes, std::size_t max_chars = std::string::npos);

// The part of a file name after its last dot; none when the name has no dot or
// its only dot is the first character.
std::optional<std::string_view> extension_of(std::string_view file_name);
// The name has an extension, valid UTF-8, equal to `extension` ignoring ASCII case.
bool has_extension(std::string_view file_name, std::string_view extension);

}  // namespace dunverra_core::platform::text
