/*
 * Checks the target types: OsVersion::parse accepts one to four dot-separated decimal numbers and
 * refuses everything else, OsVersion compares by its numbers while keeping the text it was parsed
 * from, and Os, Arch and HostArch convert to and from JSON and plain text. OsVersion values come
 * from parse, so the ordering test parses each text first, and build_arch gives the build
 * architecture named like a host architecture.
 */
#include "dunverra/core/target.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dunverra/core/enum_json.hpp"

namespace dunverra_core::target {
namespace {

TEST(OsVersionParse, AcceptsOneToFourNumbers) {
  // parts() pads missing numbers with zeros, so "11" holds {11, 0, 0, 0}; 999999 is accepted here
  // while "1000000" is refused below, so six digits is the limit these cases show.
  const std::vector<std::pair<std::string, OsVersion::Parts>> cases = {
      {"14.4.1", {14, 4, 1, 0}},   {"0", {0, 0, 0, 0}},           {"11", {11, 0, 0, 0}},
      {"10.15.7", {10, 15, 7, 0}}, {"10.15.7.1", {10, 15, 7, 1}}, {"999999", {999999, 0, 0, 0}},
      {"0.0.0.0", {0, 0, 0, 0}},   {"1.0.10", {1, 0, 10, 0}},
  };
  for (const auto& [text, parts] : cases) {
    const auto version = OsVersion::parse(text);
    ASSERT_TRUE(version) << text;
    EXPECT_EQ(version->parts(), parts) << text;
    EXPECT_EQ(version->text(), text);
  }
}

// Each text breaks one rule: empty or dangling dots, a fifth number, seven digits, leading zeros
// ("01", "14.01"), a sign, letters, surrounding white space or a NUL byte, which the length-3
// constructor keeps where a plain literal would end at it.
TEST(OsVersionParse, RefusesAnythingElse) {
  for (const std::string& text : std::initializer_list<std::string>{
           "", ".", "14.", ".14", "14..1", "10.15.7.1.2", "1000000", "1234567", "01", "14.01", "-1",
           "+1", "14a", "a", "14 ", " 14", "14.4\n", std::string("14\0", 3)}) {
    EXPECT_FALSE(OsVersion::parse(text)) << text;
  }
}

TEST(OsVersionOrder, ByNumbersAloneKeepingTheText) {
  const auto v14 = *OsVersion::parse("14");
  const auto v14_0 = *OsVersion::parse("14.0");
  // Missing numbers count as zero, so "14" and "14.0" are equal even though their texts differ.
  EXPECT_EQ(v14, v14_0);
  EXPECT_EQ(v14 <=> *OsVersion::parse("14.0.0"), std::strong_ordering::equal);
  EXPECT_NE(v14.text(), v14_0.text());
  EXPECT_LT(*OsVersion::parse("10.15"), *OsVersion::parse("11"));
  EXPECT_LT(*OsVersion::parse("12.6"), *OsVersion::parse("12.6.0.1"));
  // Numbers compare as numbers, not as text: in the second part 10 > 9, so "10.10" is above
  // "10.9.9".
  EXPECT_GT(*OsVersion::parse("10.10"), *OsVersion::parse("10.9.9"));
}

TEST(TargetJson, WritesTexts) {
  // nlohmann::json sorts object keys, so the dump lists arch, host, os whatever order they were
  // written in; ordered_json below keeps insertion order.
  nlohmann::json doc = {{"os", Os::macos}, {"arch", Arch::universal}, {"host", HostArch::arm64}};
  EXPECT_EQ(doc.dump(), R"({"arch":"universal","host":"arm64","os":"macos"})");
  nlohmann::ordered_json ordered = {{"os", Os::windows}, {"arch", Arch::x64}};
  EXPECT_EQ(ordered.dump(), R"({"os":"windows","arch":"x64"})");
}

TEST(TargetJson, ReadsOsFromValueAndText) {
  using enum_json::read_enum;
  using enum_json::read_enum_text;
  EXPECT_EQ(read_enum<Os>("macos"), Os::macos);
  EXPECT_EQ(read_enum_text<Os>(R"("windows")"), Os::windows);
  // Matching is case-sensitive, and the refusal quotes what was found and lists the accepted names
  // in declaration order.
  EXPECT_EQ(read_enum<Os>("Macos").error().message,
            "unknown variant `Macos`, expected `windows` or `macos`");
  EXPECT_EQ(read_enum<Os>(3).error().message,
            "invalid type: integer `3`, expected variant identifier `windows` or `macos`");
  // read_enum_text reads its argument as JSON text, and bare macos without quotes is not a JSON
  // string.
  EXPECT_FALSE(read_enum_text<Os>("macos"));
  EXPECT_FALSE(read_enum<Os>(nlohmann::json{{"macos", nullptr}}));
}

// parse_text matches the exact name: an unknown name or a different case gives nothing.
TEST(TargetText, ParsesBuildTexts) {
  EXPECT_EQ(parse_text<Os>("windows"), Os::windows);
  EXPECT_EQ(parse_text<Arch>("universal"), Arch::universal);
  EXPECT_FALSE(parse_text<Os>("linux"));
  EXPECT_FALSE(parse_text<Arch>("X64"));
  EXPECT_EQ(build_arch(HostArch::arm64), Arch::arm64);
  EXPECT_EQ(build_arch(HostArch::x64), Arch::x64);
}

}  // namespace
}  // namespace dunverra_core::target
