/*
 * Tests the JSON accessors that manifest readers are built from. A keyed accessor takes an object,
 * the JSON pointer of its parent and a key, and returns the value or a ManifestError whose path is
 * the child pointer. Absent keys give missing_field and wrong types or broken rules give
 * invalid_value, while links, markup and references have codes of their own. child builds the
 * pointers and object checks the allowed and required keys. Further helpers cover schema version,
 * integers, enums, text rules, timestamps and uniqueness.
 */
#include "dunverra/core/manifest/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace dunverra_core::manifest::json {
namespace {

Value parse(const std::string& text) {
  return Value::parse(text);
}

Object object_of(const std::string& text) {
  return parse(text).get<Object>();
}

std::string repeat(char c, std::size_t count) {
  return std::string(count, c);
}

// Returns the error of a failed result. On success it records a failure and returns an error with
// path "<no error>", so the comparison that follows fails as well.
template <class T>
ManifestError error_of(const Result<T>& result) {
  EXPECT_FALSE(result.has_value());
  return result ? ManifestError{"<no error>", "", ErrorCode::invalid_json} : result.error();
}

TEST(ManifestError, Display) {
  const ManifestError error{"/media/icon", "missing required field \"icon\"",
                            ErrorCode::missing_field};
  // to_string writes the code name, then the quoted path, then the message.
  EXPECT_EQ(to_string(error), "missing_field at \"/media/icon\": missing required field \"icon\"");
}

// Keys are escaped as in JSON Pointer, '~' to '~0' before '/' to '~1'. In the other order "x/y~z"
// would become "x~01y~0z". Array indices are written in decimal.
TEST(Child, EscapesTildeBeforeSlash) {
  EXPECT_EQ(child("", "a"), "/a");
  EXPECT_EQ(child("/media", "x/y~z"), "/media/x~1y~0z");
  EXPECT_EQ(child("", "~1"), "/~01");
  EXPECT_EQ(child("/gallery", std::size_t{3}), "/gallery/3");
}

// Version 1 is accepted in any numeric spelling equal to one, such as 1.0 or 1e0. Other values,
// including the string "1" and null, are echoed as JSON text in the message. A document that is
// not an object fails before the version is looked for.
TEST(CheckSchemaVersion, AcceptsOneAndReportsTheRest) {
  const ManifestError not_object{"", "the manifest must be a JSON object",
                                 ErrorCode::invalid_value};
  const ManifestError missing{"/schema_version", "missing required field \"schema_version\"",
                              ErrorCode::missing_field};
  auto unsupported = [](const std::string& shown) {
    return ManifestError{"/schema_version",
                         "unsupported schema_version " + shown + "; this build understands 1",
                         ErrorCode::unsupported_schema_version};
  };
  const struct {
    std::string document;
    std::optional<ManifestError> error;
  } cases[] = {
      {R"({"schema_version": 1})", std::nullopt},
      {R"({"schema_version": 1.0})", std::nullopt},
      {R"({"schema_version": 1e0})", std::nullopt},
      {R"([{"schema_version": 1}])", not_object},
      {R"("text")", not_object},
      {R"({"title": 3})", missing},
      {R"({"schema_version": 2})", unsupported("2")},
      {R"({"schema_version": "1"})", unsupported("\"1\"")},
      {R"({"schema_version": null})", unsupported("null")},
      {R"({"schema_version": 1.5})", unsupported("1.5")},
      {R"({"schema_version": -1})", unsupported("-1")},
      {R"({"schema_version": [1]})", unsupported("[1]")},
  };
  for (const auto& c : cases) {
    const auto result = check_schema_version(parse(c.document));
    if (c.error) {
      EXPECT_EQ(error_of(result), *c.error) << c.document;
    } else {
      EXPECT_TRUE(result.has_value()) << c.document;
    }
  }
}

// Required keys are checked in the order given, name before id, and then unknown keys are reported
// in byte order, so "a" comes before "b". "Name" counts as unknown because matching is
// case-sensitive.
TEST(ObjectAccessor, MissingKeysFirstThenUnknownKeysInByteOrder) {
  constexpr std::array<std::string_view, 3> kAllowed{"id", "name", "note"};
  constexpr std::array<std::string_view, 2> kRequired{"name", "id"};
  const struct {
    std::string value;
    ManifestError error;
  } cases[] = {
      {R"([])", {"/thing", "must be an object", ErrorCode::invalid_value}},
      {R"(null)", {"/thing", "must be an object", ErrorCode::invalid_value}},
      {R"({"b": 1, "a": 2})",
       {"/thing/name", "missing required field \"name\"", ErrorCode::missing_field}},
      {R"({"name": 1, "b": 1})",
       {"/thing/id", "missing required field \"id\"", ErrorCode::missing_field}},
      {R"({"name": 1, "id": 2, "b": 1, "a": 2})",
       {"/thing/a", "unknown field \"a\"", ErrorCode::unknown_field}},
      {R"({"name": 1, "id": 2, "x/y~z": 1})",
       {"/thing/x~1y~0z", "unknown field \"x/y~z\"", ErrorCode::unknown_field}},
      {R"({"name": 1, "id": 2, "Name": 1})",
       {"/thing/Name", "unknown field \"Name\"", ErrorCode::unknown_field}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(object(parse(c.value), "/thing", kAllowed, kRequired)), c.error) << c.value;
  }
  // A null value still counts as present, and on success object returns a pointer to the very
  // Object held inside the value.
  const Value good = parse(R"({"name": null, "id": 2, "note": "x"})");
  const auto accepted = object(good, "/thing", kAllowed, kRequired);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted, &good.get_ref<const Object&>());
}

// Every keyed accessor reports an absent key as missing_field and a null as a wrong-type
// invalid_value. The optional ones give nullopt for absence but still refuse null.
TEST(KeyedAccessors, AbsentKeyIsMissingAndNullIsAWrongType) {
  const Object o = object_of(R"({"n": null})");
  const ManifestError missing{"/doc/k", "missing required field \"k\"", ErrorCode::missing_field};
  EXPECT_EQ(error_of(string(o, "/doc", "k")), missing);
  EXPECT_EQ(error_of(boolean(o, "/doc", "k")), missing);
  EXPECT_EQ(error_of(array(o, "/doc", "k", 0, 1)), missing);
  EXPECT_EQ(error_of(integer_in_range(o, "/doc", "k", 0, 1)), missing);
  EXPECT_EQ(error_of(product_id(o, "/doc", "k")), missing);
  EXPECT_EQ(error_of(reference(o, "/doc", "k")), missing);
  EXPECT_EQ(error_of(plain_text(o, "/doc", "k", 5)), missing);

  auto wrong = [](const char* message) {
    return ManifestError{"/doc/n", message, ErrorCode::invalid_value};
  };
  EXPECT_EQ(error_of(string(o, "/doc", "n")), wrong("must be a string"));
  EXPECT_EQ(error_of(boolean(o, "/doc", "n")), wrong("must be a boolean"));
  EXPECT_EQ(error_of(array(o, "/doc", "n", 0, 1)), wrong("must be an array"));
  EXPECT_EQ(error_of(integer_in_range(o, "/doc", "n", 0, 1)),
            wrong("must be an integer between 0 and 1"));
  // Text accessors read a string before any rule of their own.
  EXPECT_EQ(error_of(product_id(o, "/doc", "n")), wrong("must be a string"));
  EXPECT_EQ(error_of(reference(o, "/doc", "n")), wrong("must be a string"));
  EXPECT_EQ(error_of(allowlisted_url(o, "/doc", "n")), wrong("must be a string"));
  EXPECT_EQ(error_of(plain_text(o, "/doc", "n", 5)), wrong("must be a string"));
  EXPECT_EQ(error_of(optional_rich_text(o, "/doc", "n", 5)), wrong("must be a string"));
  // An absent key gives an empty optional instead of an error.
  EXPECT_EQ(*optional_rich_text(o, "/doc", "absent", 5), std::nullopt);
}

TEST(KeyedAccessors, StringsBooleansAndArrays) {
  const Object o = object_of(R"({"s": "  as is ", "b": false, "a": [1, 2, 3], "e": []})");
  // string returns the text unchanged, surrounding spaces included.
  EXPECT_EQ(*string(o, "", "s"), "  as is ");
  EXPECT_EQ(*boolean(o, "", "b"), false);
  EXPECT_EQ((*array(o, "", "a", 1, 3))->size(), 3u);
  EXPECT_EQ((*array(o, "", "e", 0, 0))->size(), 0u);
  // Item bounds are inclusive: three items fit 1 to 3 but fail 0 to 2, and an empty array fails 1
  // to 4.
  EXPECT_EQ(error_of(array(o, "", "a", 0, 2)),
            (ManifestError{"/a", "must contain between 0 and 2 items", ErrorCode::invalid_value}));
  EXPECT_EQ(error_of(array(o, "", "e", 1, 4)),
            (ManifestError{"/e", "must contain between 1 and 4 items", ErrorCode::invalid_value}));
  EXPECT_EQ(error_of(boolean(o, "", "s")),
            (ManifestError{"/s", "must be a boolean", ErrorCode::invalid_value}));
}

// Any number whose value is a whole number in range passes however it is written: 100.0 and 1e2
// read as 100, and -0 and -0.0 read as 0. A fraction, a value outside 0 to 100, 1e300 and
// non-numbers all fail with the same message.
TEST(IntegerInRange, WholeNumbersInRange) {
  const struct {
    std::string value;
    std::optional<std::uint64_t> accepted;
  } cases[] = {
      {"100", 100}, {"100.0", 100}, {"1e2", 100},  {"0", 0},    {"-0", 0},
      {"-0.0", 0},  {"100.5", {}},  {"101", {}},   {"-1", {}},  {"\"5\"", {}},
      {"true", {}}, {"null", {}},   {"1e300", {}}, {"[5]", {}},
  };
  for (const auto& c : cases) {
    const Object o = object_of(R"({"n": )" + c.value + "}");
    const auto result = integer_in_range(o, "", "n", 0, 100);
    if (c.accepted) {
      EXPECT_EQ(result, *c.accepted) << c.value;
    } else {
      EXPECT_EQ(error_of(result), (ManifestError{"/n", "must be an integer between 0 and 100",
                                                 ErrorCode::invalid_value}))
          << c.value;
    }
  }
  // Unsigned integers up to UINT64_MAX are exact. A double passes at 2^53 - 1 but is refused at
  // 2^53, since 2^53 + 1 would parse to that same double.
  const std::uint64_t max = UINT64_MAX;
  const Object huge = object_of(R"({"n": 18446744073709551615, "d": 9007199254740991.0,
                                    "e": 9007199254740992.0})");
  EXPECT_EQ(integer_in_range(huge, "", "n", 1, max), max);
  EXPECT_EQ(integer_in_range(huge, "", "d", 1, max), 9007199254740991u);
  EXPECT_FALSE(integer_in_range(huge, "", "e", 1, max));
  // Values built in code rather than parsed are signed integers.
  EXPECT_EQ(integer_in_range(Value{{"n", 7}}.get<Object>(), "", "n", 0, 10), 7u);
}

// parse_shape returns nullopt for any text other than its two exact names, which drives
// enum_value's error path.
enum class Shape { round, square };
std::optional<Shape> parse_shape(std::string_view text) {
  if (text == "round") return Shape::round;
  if (text == "square") return Shape::square;
  return std::nullopt;
}

// enum_value puts "unsupported" and the key before the rejected value, echoed as JSON: strings
// quoted and escaped, numbers and null bare.
TEST(EnumValue, KnownTextsAndAnyOtherValue) {
  const Object o = object_of(R"({"a": "square", "b": "Round", "c": 3, "d": null, "e": "a\"b"})");
  EXPECT_EQ(enum_value(o, "", "a", parse_shape), Shape::square);
  auto unsupported = [](const char* path, const std::string& message) {
    return ManifestError{path, message, ErrorCode::invalid_value};
  };
  EXPECT_EQ(error_of(enum_value(o, "", "b", parse_shape)),
            unsupported("/b", "unsupported b \"Round\""));
  EXPECT_EQ(error_of(enum_value(o, "", "c", parse_shape)), unsupported("/c", "unsupported c 3"));
  EXPECT_EQ(error_of(enum_value(o, "", "d", parse_shape)), unsupported("/d", "unsupported d null"));
  EXPECT_EQ(error_of(enum_value(o, "", "e", parse_shape)),
            unsupported("/e", "unsupported e \"a\\\"b\""));
}

// The product_id message starts with the key name, and an http URL fails the https rule with
// disallowed_link.
TEST(TextAccessors, ProductIdsAndAllowlistedUrls) {
  const Object o = object_of(R"({"id": "room-verb", "bad": "Room", "url": "https://dunverra.com/x",
                                 "http": "http://dunverra.com/x"})");
  EXPECT_EQ(*product_id(o, "", "id"), "room-verb");
  EXPECT_EQ(error_of(product_id(o, "/p", "bad")),
            (ManifestError{"/p/bad", "bad must be 1-64 lowercase letters, digits or inner hyphens",
                           ErrorCode::invalid_value}));
  EXPECT_EQ(*allowlisted_url(o, "", "url"), "https://dunverra.com/x");
  EXPECT_EQ(error_of(allowlisted_url(o, "", "http")),
            (ManifestError{"/http", "must be an https URL on an allowlisted host",
                           ErrorCode::disallowed_link}));
}

// Every segment must start with a letter or digit, so ".", "..", ".x" and empty segments fail,
// while later dots as in "a..b" pass. Spaces, backslashes and non-ASCII bytes fail too. The
// length, 1 to 512 characters, is checked separately and reported as invalid_value.
TEST(TextAccessors, References) {
  const ManifestError length{"/m/reference", "reference must be 1-512 characters",
                             ErrorCode::invalid_value};
  const ManifestError unsafe{"/m/reference",
                             "reference must be relative '/'-separated segments of "
                             "[A-Za-z0-9._-] starting with a letter or digit",
                             ErrorCode::unsafe_reference};
  const struct {
    std::string text;
    std::optional<ManifestError> error;
  } cases[] = {
      {"media/abc.png", std::nullopt},
      {"a..b", std::nullopt},
      {"A/0_x-y.z", std::nullopt},
      {repeat('a', 512), std::nullopt},
      {"/media/x", unsafe},
      {"media/", unsafe},
      {"media//x", unsafe},
      {"media/../x", unsafe},
      {"media/./x", unsafe},
      {"media/.x", unsafe},
      {"a b", unsafe},
      {"media\\x", unsafe},
      {"m\xC3\xA8", unsafe},
      {"", length},
      {repeat('a', 513), length},
  };
  for (const auto& c : cases) {
    // Built directly from the string rather than parsed, so no JSON escaping applies to the test
    // text.
    const Object o = Value{{"reference", c.text}}.get<Object>();
    const auto result = reference(o, "/m", "reference");
    if (c.error) {
      EXPECT_EQ(error_of(result), *c.error) << c.text;
    } else {
      EXPECT_EQ(result, c.text);
    }
  }
}

// Markup, control characters, blank text, excess length and links are each reported at the field's
// own path. plain_text refuses the newline that rich_text accepts, and the link text is over the
// limit of 3.
TEST(TextAccessors, TextIssuesBecomeErrorsAtTheFieldPath) {
  const Object o = object_of(R"js({"t": "a <b>", "two": "a\nb", "blank": " ",
                                 "link": "[x](https://example.com)", "ok": "[x](https://dunverra.com)"})js");
  EXPECT_EQ(error_of(plain_text(o, "/p", "t", 80)),
            (ManifestError{
                "/p/t", "HTML is not allowed: '<' cannot be followed by a letter, '/', '!' or '?'",
                ErrorCode::unsafe_markup}));
  EXPECT_EQ(error_of(plain_text(o, "", "two", 80)),
            (ManifestError{"/two", "character U+000A is not allowed", ErrorCode::invalid_value}));
  EXPECT_EQ(*rich_text(o, "", "two", 80), "a\nb");
  EXPECT_EQ(error_of(rich_text(o, "", "blank", 80)),
            (ManifestError{"/blank", "text must not be blank", ErrorCode::invalid_value}));
  EXPECT_EQ(error_of(rich_text(o, "", "ok", 3)),
            (ManifestError{"/ok", "text is longer than 3 characters", ErrorCode::invalid_value}));
  EXPECT_EQ(error_of(optional_rich_text(o, "", "link", 80)),
            (ManifestError{"/link", "links must point to https URLs on an allowlisted host",
                           ErrorCode::disallowed_link}));
  EXPECT_EQ(*optional_rich_text(o, "", "ok", 80), "[x](https://dunverra.com)");
  // plain_text_at checks a bare value at a path given whole, as for an item of a list.
  EXPECT_EQ(error_of(plain_text_at(Value(3), "/list/2", 80)),
            (ManifestError{"/list/2", "must be a string", ErrorCode::invalid_value}));
}

// Only UTC with a trailing Z is accepted, so a +00:00 offset is refused. The fraction .25 is kept
// as 250000000 nanoseconds beside the whole seconds.
TEST(TextAccessors, Timestamps) {
  const Object o =
      object_of(R"({"at": "2024-05-01T12:00:00.25Z", "bad": "2024-05-01T12:00:00+00:00",
                                 "n": null})");
  const auto at = timestamp(o, "", "at");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->text(), "2024-05-01T12:00:00.25Z");
  EXPECT_EQ(at->unix_seconds(), 1714564800);
  EXPECT_EQ(at->nanos(), 250000000u);
  EXPECT_EQ(error_of(timestamp(o, "/x", "bad")),
            (ManifestError{"/x/bad", "bad must be an RFC 3339 UTC timestamp ending in Z",
                           ErrorCode::invalid_value}));
  EXPECT_EQ(
      error_of(timestamp(o, "", "missing")),
      (ManifestError{"/missing", "missing required field \"missing\"", ErrorCode::missing_field}));
  // optional_timestamp gives nullopt for an absent key but still refuses null as a wrong type.
  EXPECT_EQ(*optional_timestamp(o, "", "missing"), std::nullopt);
  EXPECT_EQ(error_of(optional_timestamp(o, "", "n")),
            (ManifestError{"/n", "must be a string", ErrorCode::invalid_value}));
  EXPECT_EQ((*optional_timestamp(o, "", "at"))->text(), "2024-05-01T12:00:00.25Z");
}

// A duplicate is reported at the list's path rather than at the repeated item, and an empty list
// passes.
TEST(Unique, ReportsAtTheListPath) {
  EXPECT_TRUE(unique(std::vector<std::string>{"a", "b", "c"}, "", "tags"));
  EXPECT_TRUE(unique(std::vector<std::string>{}, "", "tags"));
  EXPECT_EQ(error_of(unique(std::vector<std::string>{"a", "b", "a"}, "/media", "tags")),
            (ManifestError{"/media/tags", "items must be unique", ErrorCode::invalid_value}));
}

}  // namespace
}  // namespace dunverra_core::manifest::json
