/*
 * Tests white space by ICU's White_Space property, trims it from both ends of a UTF-32 view, and
 * finds and compares the extension after a file name's last dot.
 */
#include "platform/text.hpp"

#include <unicode/uchar.h>

#include "dunverra/core/ascii.hpp"
#include "dunverra/core/utf8.hpp"

namespace dunverra_core::platform::text {

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::u32string_view trim_white_space(std::u32string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A lone leading dot, as in ".profile", gives no extension; "a.tar.gz" yields "gz", and "notes."
  // yields an empty extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

bool has_extension(std::string_view file_name, std::string_view extension) {
  const auto found = extension_of(file_name);
  return found && utf8::is_valid(*found) && ascii::iequals(*found, extension);
}

}  // namespace dunverra_core::platform::text
