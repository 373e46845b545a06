#include "dunverra/core/platform/host.hpp"

#include <algorithm>
#include <string>

#include "dunverra/core/utf8.hpp"

namespace dunverra_core::platform::host {
namespace {

bool is_white_space(char32_t c) {
  constexpr char32_t kOthers[] = {U'\u0085', U'\u00A0', U'\u1680', U'\u2028',
                                  U'\u2029', U'\u202F', U'\u205F', U'\u3000'};
  return (c >= U'\t' && c <= U'\r') || c == U' ' || (c >= U'\u2000' && c <= U'\u200A') ||
         std::find(std::begin(kOthers), std::end(kOthers), c) != std::end(kOthers);
}

std::u32string_view trimmed(std::u32string_view text) {
  while (!text.empty() && (text.back() == U'\0' || is_white_space(text.back()))) {
    text.remove_suffix(1);
  }
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

tl::expected<target::OsVersion, PlatformError> os_version_from_bytes(std::string_view bytes,
                                                                     std::string_view operation) {
  const std::u32string scalars = utf8::decode(bytes);
  const std::string text = utf8::encode(trimmed(scalars));
  if (auto version = target::OsVersion::parse(text)) return *version;
  return tl::unexpected(
      PlatformError::failed(std::string(operation), "unexpected version " + text));
}

}  // namespace dunverra_core::platform::host
