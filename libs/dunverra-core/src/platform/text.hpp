// Small text helpers shared by the platform modules: trimming white space and
// the extension of a file name.
#pragma once

#include <optional>
#include <string_view>

namespace dunverra_core::platform::text {

// White space is what Unicode's White_Space property says it is.
bool is_white_space(char32_t c);
std::u32string_view trim_white_space(std::u32string_view text);

// The part of a file name after its last dot; none when the name has no dot or
// its only dot is the first character.
std::optional<std::string_view> extension_of(std::string_view file_name);
// The name has an extension, valid UTF-8, equal to `extension` ignoring ASCII case.
bool has_extension(std::string_view file_name, std::string_view extension);

}  // namespace dunverra_core::platform::text
