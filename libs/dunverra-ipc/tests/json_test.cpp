/*
 * Tests JsonWriter's string escaping, its byte-by-byte repair of ill-formed UTF-8 and its compact
 * separators. It also tests the value readers read_u32 and read_enum. Each error is checked both
 * for its pointer and for its exact message, which quotes the input as written.
 */
#include "dunverra/ipc/json.hpp"

#include <gtest/gtest.h>

#include "dunverra/ipc/launcher/requests.hpp"
#include "dunverra/testing/print_expected.hpp"

namespace dunverra_ipc::json {
namespace {

using Json = nlohmann::json;

// Writes one string value, then moves the text out of the writer with take.
std::string written(std::string_view text) {
  JsonWriter w;
  w.string(text);
  return std::move(w).take();
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain / text", R"("plain / text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {std::string_view("a\0b\x01\x1f", 5), R"("a\u0000b\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"é € 😀 \u2028", "\"é € 😀 \u2028\""},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.in), c.out) << c.in;
}

// Each byte of an ill-formed sequence becomes its own U+FFFD. A surrogate encoded in three bytes
// gives three replacements, and a two-byte truncated lead followed by 'x' gives two replacements
// and keeps the 'x'. Escaping still applies to the bytes around them.
TEST(JsonWriter, WritesIllFormedUtf8LossilyOneReplacementPerByte) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"\xff", "\"\uFFFD\""},
      {"/home/\xffuser\n", "\"/home/\uFFFDuser\\n\""},       // escapes go on after it
      {"a\xc3", "\"a\uFFFD\""},                              // truncated at the end
      {"\xe2\x82x", "\"\uFFFD\uFFFDx\""},                    // truncated sequence
      {"\xc0\xaf", "\"\uFFFD\uFFFD\""},                      // overlong
      {"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\""},            // surrogate
      {"\xf4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},  // above U+10FFFF
      {"\xc3\xa8\t\xff\"", "\"\xc3\xa8\\t\uFFFD\\\"\""},     // valid, escaped, invalid
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.in), c.out);
}

// Members and elements are separated by bare commas and colons. An empty optional is written as
// null, an empty vector as [], and the largest 64-bit unsigned value in full.
TEST(JsonWriter, SeparatesMembersAndElementsWithoutWhitespace) {
  JsonWriter w;
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.unsigned_integer(18446744073709551615u);
  w.begin_object();
  w.end_object();
  w.boolean(false);
  w.end_array();
  w.member("b", std::optional<std::string>());
  w.member("c", std::vector<std::string>{});
  w.end_object();
  EXPECT_EQ(w.text(), R"({"a":[18446744073709551615,{},false],"b":null,"c":[]})");
}

// A number is judged as written. "-0" reads as 0. A fraction or exponent is a type error even when
// the value is whole. An integer outside 0 to 4294967295 is a value error, including
// 18446744073709551615, which fits in 64 bits but not in 32.
TEST(ReadU32, AcceptsOnlyPlainIntegersInRange) {
  const std::string range = "expected an unsigned 32-bit integer (0 to 4294967295)";
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> value;
    std::string message;
  } cases[] = {
      {"0", 0, ""},
      {"-0", 0, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", {}, "invalid value: integer `4294967296`, " + range},
      {"-1", {}, "invalid value: integer `-1`, " + range},
      // Judged and named as written: an integer beyond 64 bits is out of
      // range; a fraction or an exponent makes a number no integer at all,
      // even when its value is whole and beyond 64 bits.
      {"18446744073709551616", {}, "invalid value: integer `18446744073709551616`, " + range},
      {"-9223372036854775809", {}, "invalid value: integer `-9223372036854775809`, " + range},
      {"18446744073709551615", {}, "invalid value: integer `18446744073709551615`, " + range},
      {"512.0", {}, "invalid type: floating point `512.0`, expected an unsigned 32-bit integer"},
      {"5e2", {}, "invalid type: floating point `5e2`, expected an unsigned 32-bit integer"},
      {"1E2", {}, "invalid type: floating point `1E2`, expected an unsigned 32-bit integer"},
      {"1e20", {}, "invalid type: floating point `1e20`, expected an unsigned 32-bit integer"},
      {"-1e19", {}, "invalid type: floating point `-1e19`, expected an unsigned 32-bit integer"},
      {"18446744073709551616.0",
       {},
       "invalid type: floating point `18446744073709551616.0`, expected an unsigned 32-bit "
       "integer"},
      {"0.10000000000000000001",
       {},
       "invalid type: floating point `0.10000000000000000001`, expected an unsigned 32-bit "
       "integer"},
      {"\"512\"", {}, "invalid type: string \"512\", expected an unsigned 32-bit integer"},
      {"true", {}, "invalid type: boolean `true`, expected an unsigned 32-bit integer"},
  };
  for (const auto& c : cases) {
    // The text goes through parse_value rather than Json::parse so that each case, including
    // integers beyond 64 bits, arrives in a form read_u32 can judge and quote as written, as the
    // expected messages show.
    const auto value = parse_value(c.text);
    ASSERT_TRUE(value) << c.text;
    // The pointer passed in becomes the location of any error, here "/limit".
    const auto read = read_u32(*value, Pointer("/limit"));
    if (c.value) {
      EXPECT_EQ(read, *c.value) << c.text;
    } else {
      EXPECT_EQ(read, tl::unexpected(ReadError{"/limit", c.message})) << c.text;
    }
  }
}

// read_enum takes a bare name or a one-key object whose value is null. The key is case-sensitive.
// A non-null value is "expected unit variant", an object with zero or several keys is refused with
// its key count, and any other type lists the accepted names joined by "or".
TEST(ReadEnum, AcceptsTheNameOrAOneKeyObjectWithNull) {
  using launcher::CatalogSort;
  const std::string texts = "`newest` or `title`";
  const std::string names = "expected " + texts;
  const struct {
    std::string_view text;
    std::optional<CatalogSort> value;
    ReadError error;
  } cases[] = {
      {R"("title")", CatalogSort::Title, {}},
      {R"({"newest": null})", CatalogSort::Newest, {}},
      {R"("Title")", {}, {"/sort", "unknown variant `Title`, " + names}},
      {R"({"Title": null})", {}, {"/sort", "unknown variant `Title`, " + names}},
      {R"({"title": 1})", {}, {"/sort", "invalid type: integer `1`, expected unit variant"}},
      {"{}", {}, {"/sort", "invalid value: map with 0 keys, expected a map with a single key"}},
      {R"({"title": null, "newest": null})",
       {},
       {"/sort", "invalid value: map with 2 keys, expected a map with a single key"}},
      {"1", {}, {"/sort", "invalid type: integer `1`, expected variant identifier " + texts}},
      {"null", {}, {"/sort", "invalid type: null, expected variant identifier " + texts}},
  };
  for (const auto& c : cases) {
    const auto read = read_enum<CatalogSort>(Json::parse(c.text), Pointer("/sort"));
    if (c.value) {
      EXPECT_EQ(read, *c.value) << c.text;
    } else {
      EXPECT_EQ(read, tl::unexpected(c.error)) << c.text;
    }
  }
}

// An enum with a single name lists that name alone, with no "or".
TEST(ReadEnum, ASingleNameIsListedAlone) {
  const auto read = read_enum<launcher::UiLanguage>(Json("en"), Pointer("/language"));
  EXPECT_EQ(read, tl::unexpected(ReadError{"/language", "unknown variant `en`, expected `it`"}));
}

}  // namespace
}  // namespace dunverra_ipc::json
