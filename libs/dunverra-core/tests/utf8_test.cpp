/*
 * Checks the UTF-8 helpers: decode turns bytes into scalar values, replacing each byte of an
 * ill-formed sequence with U+FFFD, scalar_count counts the same values, encode writes them back,
 * and is_valid accepts well-formed text only. Valid text survives decode then encode unchanged.
 */
#include "dunverra/core/utf8.hpp"

#include <gtest/gtest.h>

namespace dunverra_core::utf8 {
namespace {

TEST(Utf8, DecodesScalarValuesAndRoundTrips) {
  const std::string text = "a\xC3\xA8\xE2\x80\xAE\xF0\x9F\x8E\xB9";  // a è U+202E 🎹
  EXPECT_EQ(decode(text), (std::u32string{U'a', 0xE8, 0x202E, 0x1F3B9}));
  EXPECT_EQ(scalar_count(text), 4u);
  EXPECT_EQ(encode(decode(text)), text);
  EXPECT_TRUE(is_valid(text));
  EXPECT_TRUE(is_valid(""));
  EXPECT_TRUE(is_valid("\xEF\xBF\xBD"));  // U+FFFD written as itself
}

// Each case must also fail is_valid when wrapped in valid text, and the last case shows an ASCII
// byte after two ill-formed bytes still decoding as itself.
TEST(Utf8, EachByteOfAnIllFormedSequenceIsOneReplacement) {
  const struct {
    std::string text;
    std::u32string scalars;
  } cases[] = {
      {"\x80", U"\uFFFD"},                                // lone continuation
      {"\xC3", U"\uFFFD"},                                // truncated
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x80x", U"\uFFFD\uFFFDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.text), c.scalars);
    EXPECT_EQ(scalar_count(c.text), c.scalars.size());
    EXPECT_FALSE(is_valid(c.text));
    EXPECT_FALSE(is_valid("ok" + c.text + "ok"));
  }
}

}  // namespace
}  // namespace dunverra_core::utf8
