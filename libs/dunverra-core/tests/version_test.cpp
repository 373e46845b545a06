/*
 * Checks parse_version, which accepts semantic versions without build metadata, of at most 64
 * bytes and with numbers up to 999999999, keeping the written text for to_string. A refusal
 * carries the VersionError kind of the first failing check, in the order length, build metadata,
 * number size, general validity, and each kind has a display text. Comparison follows
 * semantic-version precedence, with numeric pre-release identifiers compared as numbers and the
 * rest by bytes.
 */
#include "dunverra/core/version.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dunverra_core::version {
namespace {

using Kind = VersionError::Kind;

// Pre-release identifiers may hold hyphens, and leading zeros once letters are mixed in ("00a");
// to_string returns the input unchanged.
TEST(ParseVersion, AcceptsSemverAndKeepsItsText) {
  struct Case {
    std::string text;
    std::uint64_t major, minor, patch;
    std::string pre_release;
  };
  const std::vector<Case> cases = {
      {"1.2.3", 1, 2, 3, ""},
      {"0.0.0", 0, 0, 0, ""},
      {"1.2.3-beta.2", 1, 2, 3, "beta.2"},
      {"1.0.0-rc.123456789", 1, 0, 0, "rc.123456789"},
      {"1.0.0-0.3.7", 1, 0, 0, "0.3.7"},
      {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--"},
      {"1.0.0-alpha0.00a", 1, 0, 0, "alpha0.00a"},
      {"999999999.999999999.999999999", 999999999, 999999999, 999999999, ""},
  };
  for (const auto& c : cases) {
    const auto version = parse_version(c.text);
    ASSERT_TRUE(version) << c.text << ": " << version.error();
    EXPECT_EQ(version->major(), c.major) << c.text;
    EXPECT_EQ(version->minor(), c.minor) << c.text;
    EXPECT_EQ(version->patch(), c.patch) << c.text;
    EXPECT_EQ(version->pre_release(), c.pre_release) << c.text;
    EXPECT_EQ(version->to_string(), c.text);
  }
}

TEST(ParseVersion, RefusesWithTheFirstFailingStep) {
  // A 6-byte prefix plus 59 letters make 65 bytes, one over the limit, so a version that is
  // otherwise valid is still refused as too long.
  const std::string long_valid = "1.0.0-" + std::string(59, 'a');  // 65 bytes
  // The order of checks shows in the kinds: "1000000000.0.0+b" is BuildMetadata, not TooLarge, and
  // 65 bytes of "!" are TooLong, not Invalid. 18446744073709551615, the largest uint64, is
  // TooLarge, while one more no longer fits and is Invalid.
  const std::vector<std::pair<std::string, Kind>> cases = {
      {long_valid, Kind::TooLong},
      {std::string(65, '!'), Kind::TooLong},
      {"1.2.3+build.5", Kind::BuildMetadata},
      {"1.0.0-rc.1+build", Kind::BuildMetadata},
      {"1000000000.0.0+b", Kind::BuildMetadata},
      {"1000000000.0.0", Kind::TooLarge},
      {"0.1000000000.0", Kind::TooLarge},
      {"0.0.1000000000", Kind::TooLarge},
      {"1.0.0-rc.1234567890", Kind::TooLarge},
      {"1.0.0-99999999999999999999999", Kind::TooLarge},
      {"18446744073709551615.0.0", Kind::TooLarge},
      {"18446744073709551616.0.0", Kind::Invalid},
      {"01.2.3", Kind::Invalid},
      {"1.02.3", Kind::Invalid},
      {"1.2", Kind::Invalid},
      {"v1.2.3", Kind::Invalid},
      {"1.2.3 ", Kind::Invalid},
      {" 1.2.3", Kind::Invalid},
      {"", Kind::Invalid},
      {"1.2.3-", Kind::Invalid},
      {"1.2.3-a..b", Kind::Invalid},
      {"1.2.3-01", Kind::Invalid},
      {"1.2.3-a_b", Kind::Invalid},
      {"1.2.3+", Kind::Invalid},
      {"1.2.3+a..b", Kind::Invalid},
      {"1.2.3.4", Kind::Invalid},
      {"1.2.-3", Kind::Invalid},
      {std::string("1.2.3\0", 6), Kind::Invalid},
  };
  for (const auto& [text, kind] : cases) {
    const auto version = parse_version(text);
    ASSERT_FALSE(version) << text;
    EXPECT_EQ(version.error().kind(), kind) << text << ": " << version.error();
  }
}

// "+001" is still reported as BuildMetadata, whatever its identifiers look like.
TEST(ParseVersion, BuildMetadataWithLeadingZerosIsStillBuildMetadata) {
  EXPECT_EQ(parse_version("1.2.3+001").error().kind(), Kind::BuildMetadata);
}

TEST(VersionError, DisplayTexts) {
  EXPECT_EQ(parse_version(std::string(65, '1')).error().to_string(),
            "version is longer than 64 characters");
  EXPECT_EQ(parse_version("1.2.3+b").error().to_string(), "build metadata (`+...`) is not allowed");
  EXPECT_EQ(parse_version("1000000000.0.0").error().to_string(),
            "a numeric component is larger than 999999999");
  const auto invalid = parse_version("v1.2.3").error();
  // Only the Invalid text appends a description after its fixed prefix; the test requires only
  // that the description is not empty.
  EXPECT_EQ(invalid.to_string(), "not a valid semantic version: " + invalid.description());
  EXPECT_FALSE(invalid.description().empty());
}

TEST(CompareVersions, FollowsSemverPrecedence) {
  // Strictly ascending, and every pair is compared both ways. Examples: "1.0.0-2" < "1.0.0-10" as
  // numbers, numeric "10" < "a", "alpha" < "alpha.1" because fewer identifiers come first, and
  // "1.0.0-rc.1" < "1.0.0" because a pre-release precedes its release.
  const std::vector<std::string> ascending = {
      "0.0.0",      "1.0.0-0",      "1.0.0-2",       "1.0.0-10",
      "1.0.0-a",    "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.1",        "1.2.0",         "1.10.0",
      "2.0.0-rc.1", "2.0.0",        "10.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto a = *parse_version(ascending[i]);
      const auto b = *parse_version(ascending[j]);
      EXPECT_EQ(compare(a, b), i <=> j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(a == b, i == j);
    }
  }
}

TEST(CompareVersions, UppercaseSortsBeforeLowercaseByBytes) {
  // Non-numeric identifiers compare by bytes, and 'B' is below 'a'; "-" is not numeric, so it
  // sorts after any numeric identifier, however large.
  EXPECT_LT(*parse_version("1.0.0-Beta"), *parse_version("1.0.0-alpha"));
  EXPECT_LT(*parse_version("1.0.0-999999999"), *parse_version("1.0.0--"));
}

}  // namespace
}  // namespace dunverra_core::version
