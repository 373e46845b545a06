/*
 * Parses, validates, compares and prints semantic versions. scan_semver drives a Scanner over
 * MAJOR.MINOR.PATCH[-PRE][+BUILD] and describes the first grammar error; parse_version then adds
 * this library's limits: overall length, no build metadata, numbers at most kMaxVersionNumber and
 * numeric pre-release identifiers of at most nine digits. compare orders by the three numbers and
 * then by pre-release identifiers, and to_string writes the stored fields back.
 */
#include "dunverra/core/version.hpp"

#include <cstdio>

#include "dunverra/core/ascii.hpp"

namespace dunverra_core::version {
namespace {

using ascii::is_digit;

bool is_identifier_char(char c) {
  return ascii::is_alnum(c) || c == '-';
}

bool is_all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  // Empty text is not all digits, so an empty identifier never counts as numeric.
  return !text.empty();
}

std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Printable ASCII is quoted as is; any other byte appears as an escape such as '\x0a', keeping
  // messages on one line.
  if (byte >= 0x20 && byte <= 0x7e) return std::string("'") + c + "'";
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
  return std::string("'") + buffer + "'";
}

// A hand-written scanner over the Semantic Versioning 2.0.0 grammar; its error
// texts are the "parser's description" carried by VersionError::Invalid.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  // Requires !at_end(); each caller checks it first.
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  // MAJOR, MINOR or PATCH: "0" or a digit string without a leading zero that
  // fits in 64 bits.
  tl::expected<std::uint64_t, std::string> number(const char* part) {
    // Takes the longest digit run; "012" gives a leading-zero error and no digits gives an
    // unexpected-character or end-of-input error.
    const std::size_t start = pos_;
    while (!at_end() && is_digit(peek())) advance();
    const std::string_view digits = text_.substr(start, pos_ - start);
    if (digits.empty()) return tl::unexpected(unexpected_here(part));
    if (digits.size() > 1 && digits[0] == '0') {
      return tl::unexpected(std::string("invalid leading zero in ") + part + " version number");
    }
    std::uint64_t value = 0;
    for (char c : digits) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // value * 10 + digit fits only while value is at most (UINT64_MAX - digit) / 10; value
      // 1844674407370955161 with digit 6 exceeds the limit 1844674407370955160 and stops.
      if (value > (UINT64_MAX - digit) / 10) {
        return tl::unexpected(std::string("value of ") + part + " version number exceeds 64 bits");
      }
      value = value * 10 + digit;
    }
    return value;
  }

  // Consumes `wanted` when it comes next.
  bool accept(char wanted) {
    if (at_end() || peek() != wanted) return false;
    advance();
    return true;
  }

  // Dot-separated non-empty identifiers of [0-9A-Za-z-], up to the end or to
  // a "+". Numeric pre-release identifiers may not have a leading zero.
  tl::expected<std::string_view, std::string> identifiers(const char* part,
                                                          bool numeric_leading_zero_allowed) {
    // Only "+" ends identifiers early, so build metadata runs to the end of input; "-" is an
    // ordinary identifier character.
    constexpr char stop = '+';
    const std::size_t start = pos_;
    std::size_t segment_start = pos_;
    while (true) {
      if (at_end() || peek() == '.' || peek() == stop) {
        const std::string_view segment = text_.substr(segment_start, pos_ - segment_start);
        // Catches "1.0.0-", "1.0.0-a..b" and a trailing dot as in "1.0.0-a.".
        if (segment.empty()) {
          return tl::unexpected(std::string("empty identifier segment in ") + part);
        }
        // Pre-release "01" is refused, while "0", "01a" and build metadata "001" are accepted.
        if (!numeric_leading_zero_allowed && segment.size() > 1 && segment[0] == '0' &&
            is_all_digits(segment)) {
          return tl::unexpected(std::string("invalid leading zero in ") + part + " identifier");
        }
        if (at_end() || peek() == stop) break;
        advance();
        segment_start = pos_;
      } else if (is_identifier_char(peek())) {
        advance();
      } else {
        return tl::unexpected(unexpected_here(part));
      }
    }
    // The whole dotted run, without the stopping "+".
    return text_.substr(start, pos_ - start);
  }

  std::string unexpected_here(const char* part) const {
    if (at_end()) return std::string("unexpected end of input while parsing ") + part;
    return "unexpected character " + describe_char(peek()) + " while parsing " + part;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Two pre-release identifiers; all-digit ones have no leading zero, so the
// longer is the larger and equal lengths compare byte by byte.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = is_all_digits(a);
  const bool b_numeric = is_all_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros the longer number is larger, so "10" beats "9" with no conversion.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below any alphanumeric one, so "1" < "alpha".
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Others compare by byte value, so "Beta" < "alpha".
  return a.compare(b) <=> 0;
}

struct SemverParts {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre_release;
  bool has_build = false;
};

// MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD], nothing before or after.
tl::expected<SemverParts, std::string> scan_semver(std::string_view text) {
  if (text.empty()) return tl::unexpected(std::string("empty string, expected a version"));
  Scanner scanner(text);
  SemverParts parts;
  // Pointers and names let the three numbers share one loop; a missing dot is blamed on the part
  // just read, so "1.2" reports end of input while parsing minor.
  std::uint64_t* const numbers[] = {&parts.major, &parts.minor, &parts.patch};
  const char* const names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && !scanner.accept('.')) return tl::unexpected(scanner.unexpected_here(names[i - 1]));
    auto number = scanner.number(names[i]);
    if (!number) return tl::unexpected(number.error());
    *numbers[i] = *number;
  }
  if (scanner.accept('-')) {
    auto identifiers = scanner.identifiers("pre-release", false);
    if (!identifiers) return tl::unexpected(identifiers.error());
    parts.pre_release = *identifiers;
  }
  if (scanner.accept('+')) {
    auto identifiers = scanner.identifiers("build metadata", true);
    if (!identifiers) return tl::unexpected(identifiers.error());
    parts.has_build = true;
  }
  if (!scanner.at_end()) {
    // Leftover input is blamed on the last part read; "1.2.3 " reports the space while parsing
    // patch, and a second "+" while parsing build metadata.
    const char* part = parts.has_build             ? "build metadata"
                       : parts.pre_release.empty() ? "patch"
                                                   : "pre-release";
    return tl::unexpected(scanner.unexpected_here(part));
  }
  return parts;
}

std::string_view next_identifier(std::string_view& rest) {
  const std::size_t dot = rest.find('.');
  const std::string_view identifier = rest.substr(0, dot);
  // After the last identifier rest becomes empty, which ends the callers' loops.
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return identifier;
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  // A release (no identifiers) ranks above every pre-release.
  if (a.empty() != b.empty()) {
    return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  while (!a.empty() && !b.empty()) {
    const auto order = compare_identifiers(next_identifier(a), next_identifier(b));
    if (order != 0) return order;
  }
  // When the shared identifiers are equal, more identifiers rank higher: "alpha" < "alpha.1".
  return !a.empty() <=> !b.empty();
}

}  // namespace

std::string Version::to_string() const {
  std::string text =
      std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
  // Parsed versions never carry build metadata, so the text holds only the numbers and the
  // pre-release.
  if (!pre_release_.empty()) text += "-" + pre_release_;
  return text;
}

std::string VersionError::to_string() const {
  switch (kind_) {
    case Kind::TooLong:
      return "version is longer than " + std::to_string(kMaxVersionLength) + " characters";
    case Kind::Invalid:
      return "not a valid semantic version: " + description_;
    case Kind::BuildMetadata:
      return "build metadata (`+...`) is not allowed";
    case Kind::TooLarge:
      return "a numeric component is larger than " + std::to_string(kMaxVersionNumber);
  }
  // A kind outside the listed cases gives an empty message.
  return {};
}

tl::expected<Version, VersionError> parse_version(std::string_view text) {
  // Length is checked first, so an over-long text is never scanned.
  if (text.size() > kMaxVersionLength) return tl::unexpected(VersionError::too_long());
  const auto grammar = scan_semver(text);
  if (!grammar) return tl::unexpected(VersionError::invalid(grammar.error()));
  // Grammar errors come before build metadata, and build metadata before the size limits.
  if (grammar->has_build) return tl::unexpected(VersionError::build_metadata());
  if (grammar->major > kMaxVersionNumber || grammar->minor > kMaxVersionNumber ||
      grammar->patch > kMaxVersionNumber) {
    return tl::unexpected(VersionError::too_large());
  }
  for (std::string_view rest = grammar->pre_release; !rest.empty();) {
    const std::string_view identifier = next_identifier(rest);
    // At most nine digits keeps every numeric identifier within the limit.
    if (is_all_digits(identifier) && identifier.size() >= 10) {
      return tl::unexpected(VersionError::too_large());
    }
  }
  Version version;
  version.major_ = grammar->major;
  version.minor_ = grammar->minor;
  version.patch_ = grammar->patch;
  version.pre_release_ = std::string(grammar->pre_release);
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  // Numbers decide first and the pre-release only breaks ties, so 1.0.1-alpha > 1.0.0.
  if (auto order = a.major() <=> b.major(); order != 0) return order;
  if (auto order = a.minor() <=> b.minor(); order != 0) return order;
  if (auto order = a.patch() <=> b.patch(); order != 0) return order;
  return compare_pre_release(a.pre_release(), b.pre_release());
}

std::ostream& operator<<(std::ostream& out, const Version& version) {
  return out << version.to_string();
}

std::ostream& operator<<(std::ostream& out, const VersionError& error) {
  return out << error.to_string();
}

}  // namespace dunverra_core::version
