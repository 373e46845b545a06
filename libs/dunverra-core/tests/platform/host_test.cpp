/*
 * Tests os_version_from_bytes, which trims raw command output of NUL bytes and white space,
 * including Unicode spaces and in any mix, and then parses an OS version. When parsing fails, the
 * error names the given operation and shows the trimmed text.
 */
#include "dunverra/core/platform/host.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dunverra_core::platform::host {
namespace {

// Passed as the operation, so it starts every error message.
constexpr std::string_view kOperation = "sysctl kern.osproductversion";

TEST(OsVersionFromBytes, StripsNulsAndWhiteSpaceInAnyOrder) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The (pointer, length) constructor keeps the embedded NULs, which a plain literal would cut off
  // at the first NUL.
  const Case cases[] = {
      {"14.4", "14.4"},
      {std::string("14.4\0", 5), "14.4"},
      {std::string("14.4\0\n", 6), "14.4"},
      {std::string("14.4\n\0", 6), "14.4"},
      {std::string(" \t14.4.1 \0\0\r\n\0", 14), "14.4.1"},
      {"\xc2\xa0"
       "11.0\xe3\x80\x80",
       "11.0"},  // no-break and ideographic spaces
      {"0", "0"},
  };
  for (const Case& c : cases) {
    const auto version = os_version_from_bytes(c.bytes, kOperation);
    ASSERT_TRUE(version) << version.error().message();
    EXPECT_EQ(version->text(), c.text);
  }
}

TEST(OsVersionFromBytes, UnparsableTextNamesTheTrimmedText) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Empty or all-trimmed input reports an empty version. A NUL inside the text is not trimmed, and
  // the 61-character expected message keeps it.
  const Case cases[] = {
      {"", "sysctl kern.osproductversion failed: unexpected version "},
      {std::string("\0\n", 2), "sysctl kern.osproductversion failed: unexpected version "},
      {" 14..1\n", "sysctl kern.osproductversion failed: unexpected version 14..1"},
      {"14.4\xff", "sysctl kern.osproductversion failed: unexpected version 14.4\xef\xbf\xbd"},
      {std::string("14\0.4", 5),
       std::string("sysctl kern.osproductversion failed: unexpected version 14\0.4", 61)},
  };
  for (const Case& c : cases) {
    const auto version = os_version_from_bytes(c.bytes, kOperation);
    ASSERT_FALSE(version) << c.bytes;
    EXPECT_EQ(version.error().message(), c.message);
  }
}

}  // namespace
}  // namespace dunverra_core::platform::host
