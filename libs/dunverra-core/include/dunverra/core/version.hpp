// Semantic versions (Semantic Versioning 2.0.0) of products and launcher
// builds, limited to 64 characters, no build metadata and numbers of at most
// nine digits.
#pragma once

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace dunverra_core::version {

class VersionError;

inline constexpr std::size_t kMaxVersionLength = 64;
inline constexpr std::uint64_t kMaxVersionNumber = 999999999;

class Version {
 public:
  std::uint64_t major() const { return major_; }
  std::uint64_t minor() const { return minor_; }
  std::uint64_t patch() const { return patch_; }
  // The pre-release identifiers joined by "."; empty for a release.
  const std::string& pre_release() const { return pre_release_; }

  // major.minor.patch, then "-" and the pre-release when there is one.
  std::string to_string() const;

  friend bool operator==(const Version&, const Version&) = default;

 private:
  friend tl::expected<Version, VersionError> parse_version(std::string_view text);
  std::uint64_t major_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t patch_ = 0;
  std::string pre_release_;
};

class VersionError {
 public:
  enum class Kind { TooLong, Invalid, BuildMetadata, TooLarge };

  static VersionError too_long() { return VersionError(Kind::TooLong, {}); }
  static VersionError invalid(std::string description) {
    return VersionError(Kind::Invalid, std::move(description));
  }
  static VersionError build_metadata() { return VersionError(Kind::BuildMetadata, {}); }
  static VersionError too_large() { return VersionError(Kind::TooLarge, {}); }

  Kind kind() const { return kind_; }
  // For Invalid: the parser's description of the fault.
  const std::string& description() const { return description_; }
  std::string to_string() const;

  friend bool operator==(const VersionError&, const VersionError&) = default;

 private:
  VersionError(Kind kind, std::string description)
      : kind_(kind), description_(std::move(description)) {}
  Kind kind_;
  std::string description_;
};

tl::expected<Version, VersionError> parse_version(std::string_view text);

// Precedence: major, minor, patch, then the pre-release (a release ranks above
// its pre-releases; numeric identifiers compare as numbers and rank below
// alphanumeric ones; a longer list of equal leading identifiers ranks higher).
std::strong_ordering compare(const Version& a, const Version& b);

inline std::strong_ordering operator<=>(const Version& a, const Version& b) {
  return compare(a, b);
}

std::ostream& operator<<(std::ostream& out, const Version& version);
std::ostream& operator<<(std::ostream& out, const VersionError& error);

}  // namespace dunverra_core::version
