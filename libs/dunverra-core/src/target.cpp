/*
 * Maps a host architecture to the architecture builds are made for, and parses dotted OS version
 * strings into up to four numeric parts while keeping the original text for printing.
 */
#include "dunverra/core/target.hpp"

namespace dunverra_core::target {
namespace {

constexpr std::size_t kMaxOsVersionParts = 4;
constexpr std::size_t kMaxOsVersionDigits = 6;

// One piece of an OS version: 1 to 6 digits, "0" or without a leading zero.
std::optional<std::uint32_t> os_version_piece(std::string_view piece) {
  // Empty pieces fail, so "14..1", "14." and "" are refused, as are pieces of seven or more
  // digits.
  if (piece.empty() || piece.size() > kMaxOsVersionDigits) return std::nullopt;
  if (piece.size() > 1 && piece[0] == '0') return std::nullopt;
  std::uint32_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

Arch build_arch(HostArch arch) {
  // Every host architecture other than x64 maps to arm64.
  return arch == HostArch::x64 ? Arch::x64 : Arch::arm64;
}

std::optional<OsVersion> OsVersion::parse(std::string_view text) {
  Parts parts{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (count == kMaxOsVersionParts) return std::nullopt;
    const auto piece = os_version_piece(text.substr(start, dot - start));
    if (!piece) return std::nullopt;
    parts[count++] = *piece;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return OsVersion(std::string(text), parts);
}

std::ostream& operator<<(std::ostream& out, const OsVersion& version) {
  return out << version.text();
}

}  // namespace dunverra_core::target
