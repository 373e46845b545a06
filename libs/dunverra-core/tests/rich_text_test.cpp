#include "dunverra/core/rich_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dunverra_core::rich_text {
namespace {

using manifest::ErrorCode;

const TextIssue kTooLong10{"text is longer than 10 characters", ErrorCode::invalid_value};
const TextIssue kHtml{"HTML is not allowed: '<' cannot be followed by a letter, '/', '!' or '?'",
                      ErrorCode::unsafe_markup};
const TextIssue kBlank{"text must not be blank", ErrorCode::invalid_value};
const TextIssue kBadLink{"links must point to https URLs on an allowlisted host",
                         ErrorCode::disallowed_link};

TextIssue forbidden(const char* code_point) {
  return {std::string("character U+") + code_point + " is not allowed", ErrorCode::invalid_value};
}

std::string repeat(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(CheckCommon, FirstIssueInCheckOrder) {
  const struct {
    std::string text;
    bool multiline;
    std::optional<TextIssue> issue;
  } cases[] = {
      {"0123456789", false, std::nullopt},
      {repeat("\xC3\xA8", 10), false, std::nullopt},  // characters, not bytes
      {repeat("\xF0\x9F\x8E\xB9", 10), false, std::nullopt},
      {"0123456789a", false, kTooLong10},
      {repeat("\xC3\xA8", 11), false, kTooLong10},
      {"a\nb", false, forbidden("000A")},
      {"a\nb", true, std::nullopt},
      {"a\tb", true, forbidden("0009")},
      {"a\rb", true, forbidden("000D")},
      {std::string("a\0b", 3), false, forbidden("0000")},
      {"a\x7f", false, forbidden("007F")},
      {"x\xD8\x9C", false, forbidden("061C")},
      {"x\xE2\x80\x8E", false, forbidden("200E")},
      {"x\xE2\x80\xA8", true, forbidden("2028")},
      {"abc \xE2\x80\xAE def", false, forbidden("202E")},
      {"x\xE2\x81\xA9", false, forbidden("2069")},
      {"\xC2\x85 \xE2\x80\x8B \xEF\xBB\xBF x", false, std::nullopt},  // C1, ZWSP, BOM pass
      {"a <b>", false, kHtml},
      {"</p>", false, kHtml},
      {"<!-- x", false, kHtml},
      {"<?xml", false, kHtml},
      {"a < b", false, std::nullopt},
      {"3<4", false, std::nullopt},
      {"a <= b", false, std::nullopt},
      {"a <", false, std::nullopt},
      {"", false, kBlank},
      {"   \n", true, kBlank},
      {"   ", false, kBlank},
      {"<b>\t", false, forbidden("0009")},    // characters are checked before mark-up
      {"0123456789 <b>", false, kTooLong10},  // and the length before anything else
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_common(c.text, 10, c.multiline), c.issue) << c.text;
  }
}

TEST(CheckRichText, EveryLinkTargetMustBeAllowlisted) {
  const struct {
    std::string text;
    std::optional<TextIssue> issue;
  } cases[] = {
      {"see [site](https://dunverra.com/x)", std::nullopt},
      {"[a](https://dunverra.help) and [b](https://www.dunverra.com/?q=1#x)", std::nullopt},
      {"[a](http://dunverra.com/x)", kBadLink},
      {"[a](https://example.com/x)", kBadLink},
      {"[a](https://dunverra.com:443/x)", kBadLink},
      {"[a](https://dunverra.com/a b)", kBadLink},
      {"[a](https://dunverra.com/x", kBadLink},
      {"[a](https://dunverra.com/x) then [b](https://evil.example)", kBadLink},
      {"escaped \\](https://evil.example)", kBadLink},
      {"a ](", kBadLink},
      {"just [brackets] and (parens)", std::nullopt},
      {"<b>[a](http://x)", kHtml},  // the common checks come first
  };
  for (const auto& c : cases) EXPECT_EQ(check_rich_text(c.text, 5000), c.issue) << c.text;
}

}  // namespace
}  // namespace dunverra_core::rich_text
