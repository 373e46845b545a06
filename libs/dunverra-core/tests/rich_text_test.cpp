/*
 * Tests the rich-text rules. check_common runs the length, character, markup and blank checks that
 * every text goes through; check_rich_text adds the link allowlist. parse and to_json_text turn a
 * small Markdown subset into paragraphs and lists holding strong, emphasis, link, text and
 * line-break inlines. Parse results are compared as compact JSON strings built by small helpers,
 * so the expected key order and spacing must match the library's dump exactly.
 */
#include "dunverra/core/rich_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dunverra_core::rich_text {
namespace {

using manifest::ErrorCode;

// An issue holds a message and an ErrorCode, and the expected values must match both.
const TextIssue kTooLong10{"text is longer than 10 characters", ErrorCode::invalid_value};
const TextIssue kHtml{"HTML is not allowed: '<' cannot be followed by a letter, '/', '!' or '?'",
                      ErrorCode::unsafe_markup};
const TextIssue kBlank{"text must not be blank", ErrorCode::invalid_value};
const TextIssue kBadLink{"links must point to https URLs on an allowlisted host",
                         ErrorCode::disallowed_link};

// Builds the message for one refused code point from its four hex digits.
TextIssue forbidden(const char* code_point) {
  return {std::string("character U+") + code_point + " is not allowed", ErrorCode::invalid_value};
}

std::string repeat(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(CheckCommon, FirstIssueInCheckOrder) {
  // Each case gives the first issue expected with a limit of 10. Length counts code points: ten
  // two-byte or ten four-byte sequences pass, eleven fail. A newline passes only in multiline
  // text. Tab, carriage return, NUL, DEL and the code points named through forbidden never pass.
  // '<' counts as markup only before a letter, '/', '!' or '?'. Text made only of spaces and
  // newlines is blank.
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
    // The limit is 10 for every case.
    EXPECT_EQ(check_common(c.text, 10, c.multiline), c.issue) << c.text;
  }
}

TEST(CheckRichText, EveryLinkTargetMustBeAllowlisted) {
  // Any "](" pair is checked as a link, even after a backslash or with no opening bracket, so such
  // text is refused as a bad link. A target must be https on an allowlisted host, with no port or
  // space and a closing parenthesis, and every link in the text must pass.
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

// Parse results are compared in their JSON form, which is also what the front
// end receives. Short builders keep the expected documents readable.
std::string text(const std::string& t) {
  // ordered_json keeps type before text and escapes the text the same way the library's dump does,
  // so control characters come out identical. The other builders join raw strings, so their inputs
  // must need no escaping.
  return nlohmann::ordered_json{{"type", "text"}, {"text", t}}.dump();
}
std::string join(std::initializer_list<std::string> parts) {
  std::string out;
  // Parts are joined with bare commas, matching compact dump output.
  for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
  return out;
}
std::string strong(std::initializer_list<std::string> content) {
  return R"({"type":"strong","content":[)" + join(content) + "]}";
}
std::string em(std::initializer_list<std::string> content) {
  return R"({"type":"emphasis","content":[)" + join(content) + "]}";
}
std::string link(const std::string& href, std::initializer_list<std::string> content) {
  return R"({"type":"link","href":")" + href + R"(","content":[)" + join(content) + "]}";
}
const std::string kBreak = R"({"type":"line_break"})";
std::string para(std::initializer_list<std::string> content) {
  return R"({"type":"paragraph","content":[)" + join(content) + "]}";
}
// A list item is a bare array of inlines, not an object.
std::string item(std::initializer_list<std::string> content) {
  return "[" + join(content) + "]";
}
std::string list(bool ordered, std::initializer_list<std::string> items) {
  return R"({"type":"list","ordered":)" + std::string(ordered ? "true" : "false") +
         R"(,"items":[)" + join(items) + "]}";
}
std::string doc(std::initializer_list<std::string> blocks) {
  return R"({"blocks":[)" + join(blocks) + "]}";
}

// This target is https on an allowlisted host, so links to it stay links.
const std::string kU = "https://dunverra.com/p";

struct ParseCase {
  std::string source;
  std::string json;
};

void expect_parses(const std::vector<ParseCase>& cases) {
  // The source is printed when a case fails.
  for (const auto& c : cases) EXPECT_EQ(to_json_text(parse(c.source)), c.json) << c.source;
}

TEST(Parse, Blocks) {
  // Blank input gives no blocks. A single newline becomes a line break, a blank line (even one
  // with spaces) splits paragraphs, and lines are trimmed. List markers are '- ', '* ', or up to
  // nine digits followed by '. '. Ten digits, or a marker without a space, stay text. A change
  // between ordered and unordered, or a blank line, starts a new list. Headings and quotes are
  // plain text, and a tab survives parsing.
  expect_parses({
      {"", doc({})},
      {"  \n \n", doc({})},
      {"a\nb", doc({para({text("a"), kBreak, text("b")})})},
      {"a\n\nb", doc({para({text("a")}), para({text("b")})})},
      {"a\n   \nb\n", doc({para({text("a")}), para({text("b")})})},
      {"  a  \n  b", doc({para({text("a"), kBreak, text("b")})})},
      {"- x\n- y\n1. z",
       doc({list(false, {item({text("x")}), item({text("y")})}), list(true, {item({text("z")})})})},
      {"* x\n- y", doc({list(false, {item({text("x")}), item({text("y")})})})},
      {"- x\nafter", doc({list(false, {item({text("x")})}), para({text("after")})})},
      {"before\n- x", doc({para({text("before")}), list(false, {item({text("x")})})})},
      {"10. x", doc({list(true, {item({text("x")})})})},
      {"123456789. x", doc({list(true, {item({text("x")})})})},
      {"1234567890. x", doc({para({text("1234567890. x")})})},
      {"   -   spaced  ", doc({list(false, {item({text("spaced")})})})},
      {"- ", doc({list(false, {item({})})})},
      {"-x\n1.x\n# title\n> quote", doc({para({text("-x"), kBreak, text("1.x"), kBreak,
                                               text("# title"), kBreak, text("> quote")})})},
      {"- a\n\n- b", doc({list(false, {item({text("a")})}), list(false, {item({text("b")})})})},
      {"a\tb", doc({para({text("a\tb")})})},
  });
}

TEST(Parse, StrongEmphasisAndEscapes) {
  // An opener needs a non-space after it and a closer a non-space before it. '_' stays literal
  // inside a word, including after a letter outside ASCII, but works next to punctuation. Only
  // certain punctuation can be escaped; a backslash before anything else is kept. In "*a *b* c*"
  // the first star that can close ends the emphasis and the rest is text. In "**a*" the unmatched
  // pair gives up its first star.
  expect_parses({
      {"**a *b* c**", doc({para({strong({text("a "), em({text("b")}), text(" c")})})})},
      {"** a**", doc({para({text("** a**")})})},
      {"**a **", doc({para({text("**a **")})})},
      {"snake_case_name", doc({para({text("snake_case_name")})})},
      {"_word_", doc({para({em({text("word")})})})},
      {"(_word_)", doc({para({text("("), em({text("word")}), text(")")})})},
      {"_a_b", doc({para({text("_a_b")})})},
      {"\\*x\\*", doc({para({text("*x*")})})},
      {"*a *b* c*", doc({para({em({text("a *b")}), text(" c*")})})},
      {"*a**b*", doc({para({em({text("a**b")})})})},  // "**" is passed over as a pair
      {"**a*", doc({para({text("*"), em({text("a")})})})},
      {"\\q \\", doc({para({text("\\q \\")})})},
      {"\\(\\)\\[\\]\\_\\\\", doc({para({text("()[]_\\")})})},
      {"* not a list*", doc({list(false, {item({text("not a list*")})})})},
      {"a *\xC3\xA8* b", doc({para({text("a "), em({text("\xC3\xA8")}), text(" b")})})},
      // U+3000 is white space: no emphasis opens before it.
      {"*\xE3\x80\x80x*", doc({para({text("*\xE3\x80\x80x*")})})},
      // A letter outside ASCII before "_" keeps it literal.
      {"\xC3\xA8_x_", doc({para({text("\xC3\xA8_x_")})})},
  });
}

TEST(Parse, Links) {
  // The '[' nearest to "](" opens the link, an escaped ']' stays in the label, and the label may
  // hold emphasis. A target that is not allowlisted https, a blank or empty label, a space before
  // '(' or a missing ')' leaves the whole thing as plain text.
  expect_parses({
      {"see [site](" + kU + ")", doc({para({text("see "), link(kU, {text("site")})})})},
      {"[*a*](" + kU + ")", doc({para({link(kU, {em({text("a")})})})})},
      {"[a[b](" + kU + ")", doc({para({text("[a"), link(kU, {text("b")})})})},
      {"**x [y](" + kU + ")**", doc({para({strong({text("x "), link(kU, {text("y")})})})})},
      {"[a \\] b](" + kU + ")", doc({para({link(kU, {text("a ] b")})})})},
      {"[x](http://dunverra.com/p)", doc({para({text("[x](http://dunverra.com/p)")})})},
      {"[x](https://example.com)", doc({para({text("[x](https://example.com)")})})},
      {"[ ](" + kU + ")", doc({para({text("[ ](" + kU + ")")})})},
      {"[](" + kU + ")", doc({para({text("[](" + kU + ")")})})},
      {"[x] (" + kU + ")", doc({para({text("[x] (" + kU + ")")})})},
      {"[x](" + kU, doc({para({text("[x](" + kU)})})},
      // A closer inside a link does not close what opened before it.
      {"*a [b*](" + kU + ") c*",
       doc({para({em({text("a "), link(kU, {text("b*")}), text(" c")})})})},
  });
}

TEST(Parse, NestingStopsAtDepthSix) {
  // Openers nest as emphasis, emphasis, strong, link, strong, emphasis: six levels, so the star
  // pair around f, which would be the seventh, stays literal.
  const std::string source = "_a *b **c [**d _e *f* g_ h**](" + kU + ") i** j* k_";
  const std::string expected = doc({para({em({
      text("a "),
      em({text("b "),
          strong({text("c "), link(kU, {strong({text("d "), em({text("e *f* g")}), text(" h")})}),
                  text(" i")}),
          text(" j")}),
      text(" k"),
  })})});
  EXPECT_EQ(to_json_text(parse(source)), expected);
}

TEST(Parse, IllFormedUtf8BecomesReplacementCharacters) {
  // The invalid byte is replaced by the three-byte replacement character.
  EXPECT_EQ(to_json_text(parse("a\xFF")), doc({para({text("a\xEF\xBF\xBD")})}));
}

TEST(ToJsonText, ADocumentBuiltInCodeWithBytesThatAreNotUtf8IsWrittenLossily) {
  const std::string bad = "caff\xe8";
  // Built by hand, so the invalid bytes reach to_json_text without passing parse. They are
  // replaced in text and in href alike, and the two-byte sequence turns into two replacement
  // characters, one per byte.
  const RichTextDoc built{{Block{Paragraph{{Inline{Text{bad}}, Inline{Link{kU + bad, {}}}}}},
                           Block{List{false, {{Inline{Text{"\xC0\xAF"}}}}}}}};
  const std::string replaced = "caff\xEF\xBF\xBD";
  EXPECT_EQ(to_json_text(built), doc({para({text(replaced), link(kU + replaced, {})}),
                                      list(false, {item({text("\xEF\xBF\xBD\xEF\xBF\xBD")})})}));
}

}  // namespace
}  // namespace dunverra_core::rich_text
