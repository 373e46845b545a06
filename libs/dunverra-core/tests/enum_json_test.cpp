/*
 * Tests read_variant, which maps a JSON value to the index of its text in a list of variant names
 * and reports failures in a fixed wording. The UnitObjects setting decides whether an object with
 * one key and a null value is also taken as a name. The value wording in read_variant's messages
 * is the same as the wording the Describe test expects from describe. read_variant_text parses
 * text first, and a NUL byte outside a string is refused at its own line and column.
 */
#include "dunverra/core/enum_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dunverra_core::enum_json {
namespace {

// Three names in this order, so a match on "three" yields index 2, and every error message lists
// all three.
constexpr std::string_view kThree[] = {"one", "two", "three"};

TEST(ReadVariant, StringsAndUnitObjects) {
  // Each case pairs a value and a UnitObjects setting with either the expected index or the exact
  // error text.
  struct Case {
    nlohmann::json value;
    UnitObjects unit_objects;
    tl::expected<std::size_t, EnumJsonError> expected;
  };
  const auto error = [](std::string message) {
    return tl::unexpected(EnumJsonError{std::move(message)});
  };
  // Matching is case-sensitive, so "Two" fails. The object form is accepted only under
  // UnitObjects::Accepted, with exactly one key and a null value. A non-null value is a
  // unit-variant type error, and a two-key object, or any object under Refused, is reported as a
  // map.
  const std::vector<Case> cases = {
      {"two", UnitObjects::Refused, 1},
      {"three", UnitObjects::Accepted, 2},
      {{{"one", nullptr}}, UnitObjects::Accepted, 0},
      {"Two", UnitObjects::Refused,
       error("unknown variant `Two`, expected one of `one`, `two`, `three`")},
      {{{"four", nullptr}},
       UnitObjects::Accepted,
       error("unknown variant `four`, expected one of `one`, `two`, `three`")},
      {{{"one", 1}},
       UnitObjects::Accepted,
       error("invalid type: integer `1`, expected unit variant")},
      {{{"one", nullptr}},
       UnitObjects::Refused,
       error("invalid type: map, expected variant identifier one of `one`, `two`, `three`")},
      {{{"one", nullptr}, {"two", nullptr}},
       UnitObjects::Accepted,
       error("invalid type: map, expected variant identifier one of `one`, `two`, `three`")},
      {nullptr, UnitObjects::Refused,
       error("invalid type: null, expected variant identifier one of `one`, `two`, `three`")},
      {true, UnitObjects::Refused,
       error("invalid type: boolean `true`, expected variant identifier one of `one`, `two`, "
             "`three`")},
      {1.5, UnitObjects::Refused,
       error("invalid type: floating point `1.5`, expected variant identifier one of `one`, `two`, "
             "`three`")},
      {nlohmann::json::array({"one"}), UnitObjects::Refused,
       error("invalid type: sequence, expected variant identifier one of `one`, `two`, `three`")},
  };
  // The value's dump is printed on failure so the failing row can be told apart from the others.
  for (const auto& c : cases) {
    EXPECT_EQ(read_variant(c.value, kThree, c.unit_objects), c.expected) << c.value.dump();
  }
}

// With exactly two names the list reads "expected `a` or `b`" instead of "expected one of".
TEST(ReadVariant, ListsTwoTextsWithOr) {
  constexpr std::string_view two[] = {"stable", "beta"};
  EXPECT_EQ(read_variant("alpha", two, UnitObjects::Refused).error().message,
            "unknown variant `alpha`, expected `stable` or `beta`");
}

// Scalars are labelled by kind and shown in backticks. The largest unsigned 64-bit integer prints
// exactly. Strings are quoted with JSON escapes, while arrays and objects show only "sequence" and
// "map".
TEST(Describe, NamesEachKindOfValue) {
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {nullptr, "null"},
      {false, "boolean `false`"},
      {-7, "integer `-7`"},
      {18446744073709551615u, "integer `18446744073709551615`"},
      {0.5, "floating point `0.5`"},
      {"say \"hi\"\n", R"(string "say \"hi\"\n")"},
      // Built in code rather than parsed, a string may hold bytes that are
      // not UTF-8: they are replaced, never thrown on.
      {std::string("caff\xe8"), "string \"caff\xEF\xBF\xBD\""},
      {nlohmann::json::array(), "sequence"},
      {nlohmann::json::object(), "map"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(describe(value), text);
}

// Whitespace around valid JSON is ignored. An unquoted word is not JSON, so it fails with the
// parser's message rather than an unknown-variant error.
TEST(ReadVariantText, ParsesJsonFirst) {
  EXPECT_EQ(read_variant_text(R"( "one" )", kThree, UnitObjects::Refused), 0u);
  const auto not_json = read_variant_text("one", kThree, UnitObjects::Refused);
  ASSERT_FALSE(not_json);
  EXPECT_NE(not_json.error().message.find("parse error"), std::string::npos);
}

// Columns count from 1. In the first case the NUL follows the five bytes of the quoted name,
// giving column 6. In the second it follows the seven bytes of the opening brace and key with its
// colon, giving column 8.
TEST(ReadVariantText, RefusesANulOutsideAStringAtItsPlace) {
  // The parser alone would take the NUL for the end of the text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {std::string_view("\"one\"\0\"two\"", 11),
       "a NUL byte is not allowed outside a string at line 1, column 6"},
      {std::string_view("{\"one\":\0null}", 13),
       "a NUL byte is not allowed outside a string at line 1, column 8"},
  };
  // Each view is built with an explicit length, so the bytes after the embedded NUL are part of
  // the text passed in.
  for (const auto& [text, message] : cases) {
    const auto read = read_variant_text(text, kThree, UnitObjects::Accepted);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, message);
  }
}

}  // namespace
}  // namespace dunverra_core::enum_json
