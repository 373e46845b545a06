/*
 * Parses an OS version from raw bytes such as command output or an environment value. It decodes
 * to Unicode scalars, trims, re-encodes and hands the text to OsVersion::parse.
 */
#include "dunverra/core/platform/host.hpp"

#include <string>

#include "dunverra/core/utf8.hpp"
#include "platform/text.hpp"

namespace dunverra_core::platform::host {
namespace {

std::u32string_view trimmed(std::u32string_view text) {
  // Trailing NULs are dropped together with trailing white space, then both ends are trimmed.
  while (!text.empty() && (text.back() == U'\0' || text::is_white_space(text.back()))) {
    text.remove_suffix(1);
  }
  return text::trim_white_space(text);
}

}  // namespace

tl::expected<target::OsVersion, PlatformError> os_version_from_bytes(std::string_view bytes,
                                                                     std::string_view operation) {
  const std::u32string scalars = utf8::decode(bytes);
  const std::string text = utf8::encode(trimmed(scalars));
  if (auto version = target::OsVersion::parse(text)) return *version;
  // The error quotes the trimmed text, not the raw bytes.
  return tl::unexpected(
      PlatformError::failed(std::string(operation), "unexpected version " + text));
}

}  // namespace dunverra_core::platform::host
