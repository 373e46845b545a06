/*
 * Table tests for the standalone text predicates of the manifest rules: product ids, UTC
 * timestamps, allowlisted URLs and their prefix length, and base64. Each Case pairs a text with
 * whether it must be accepted, and expect_cases runs one predicate over a whole table, naming any
 * text that gives the wrong answer. allowlisted_url_prefix gets its own table, because it returns
 * a length instead of a bool.
 */
#include "dunverra/core/manifest/rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dunverra_core::manifest::rules {
namespace {

// One input and the answer the predicate must give for it.
struct Case {
  std::string text;
  bool accepted;
};

// Takes a plain function pointer, so only non-overloaded free functions fit; each std::string
// converts to string_view at the call. The text is printed in quotes so spaces and empty inputs
// show in failures.
void expect_cases(bool (*predicate)(std::string_view), const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(predicate(c.text), c.accepted) << '"' << c.text << '"';
}

TEST(Rules, ProductIds) {
  // Accepted ids are 1 to 64 lowercase letters, digits or hyphens, with no hyphen first or last;
  // repeated inner hyphens are allowed, while upper case, underscore and space are refused.
  expect_cases(is_product_id, {
                                  {"a", true},
                                  {"0", true},
                                  {"a--b", true},
                                  {"room-verb-2", true},
                                  {std::string(64, 'a'), true},
                                  {"", false},
                                  {"-", false},
                                  {"a-", false},
                                  {"-a", false},
                                  {"A", false},
                                  {"aB", false},
                                  {"a_b", false},
                                  {"a b", false},
                                  {std::string(65, 'a'), false},
                              });
}

TEST(Rules, UtcTimestamps) {
  // The calendar is checked: a leap day is valid in a year divisible by 4, refused in a non-leap
  // year, and refused in a century year unless it is divisible by 400. A fraction needs 1 to 9
  // digits, T and Z must be upper case, offsets are refused, and the year is exactly four digits
  // from 0000.
  expect_cases(is_utc_timestamp, {
                                     {"2024-02-29T10:00:00Z", true},
                                     {"2000-02-29T00:00:00Z", true},
                                     {"0000-01-01T00:00:00Z", true},
                                     {"9999-12-31T23:59:59Z", true},
                                     {"2024-05-01T12:00:00.5Z", true},
                                     {"2024-05-01T12:00:00.123456789Z", true},
                                     {"2024-02-30T10:00:00Z", false},
                                     {"2023-02-29T00:00:00Z", false},
                                     {"1900-02-29T00:00:00Z", false},
                                     {"2024-04-31T00:00:00Z", false},
                                     {"2024-00-10T00:00:00Z", false},
                                     {"2024-13-10T00:00:00Z", false},
                                     {"2024-01-00T00:00:00Z", false},
                                     {"2024-01-01T24:00:00Z", false},
                                     {"2024-01-01T00:60:00Z", false},
                                     {"2024-01-01T00:00:60Z", false},
                                     {"2024-01-01T00:00:00.Z", false},
                                     {"2024-01-01T00:00:00.1234567890Z", false},
                                     {"2024-01-01T00:00:00+00:00", false},
                                     {"2024-01-01T00:00:00z", false},
                                     {"2024-01-01t00:00:00Z", false},
                                     {"2024-01-01 00:00:00Z", false},
                                     {"2024-01-01T00:00:00", false},
                                     {"2024-01-01T00:00:00ZZ", false},
                                     {"2024-01-01T00:00:0aZ", false},
                                     {"+024-01-01T00:00:00Z", false},
                                     {"", false},
                                 });
}

TEST(Rules, AllowlistedUrls) {
  // Only lowercase https to the hosts listed here is accepted, with no port, no user part and no
  // longer host ending. Query and fragment are allowed, and the path keeps to the ASCII characters
  // shown. The fixed prefix is 21 characters, so the padded cases are exactly 2048 and 2049 long,
  // putting the limit at 2048.
  expect_cases(is_allowlisted_url,
               {
                   {"https://dunverra.com", true},
                   {"https://www.dunverra.com/", true},
                   {"https://dunverra.help?q=1", true},
                   {"https://docs.dunverra.help#top", true},
                   {"https://www.dunverra.com/p/a-b_c.d~e?x=1&y=%20#f!$'*+,;:@", true},
                   {"https://dunverra.com:443/", false},
                   {"http://dunverra.com/", false},
                   {"HTTPS://dunverra.com/", false},
                   {"https://DUNVERRA.com/", false},
                   {"https://dunverra.com/a b", false},
                   {"https://dunverra.com/a(b", false},
                   {"https://dunverra.com.evil.example/", false},
                   {"https://user@dunverra.com/", false},
                   {"https://shop.dunverra.com/", false},
                   {"https://dunverra.com/\xC3\xA8", false},
                   {"https://dunverra.com/" + std::string(2048 - 21, 'a'), true},
                   {"https://dunverra.com/" + std::string(2049 - 21, 'a'), false},
                   {"", false},
               });
}

TEST(Rules, AllowlistedUrlPrefixStopsAtTheFirstCharacterOutsideTheAddress) {
  const struct {
    std::string text;
    std::optional<std::size_t> length;
  } cases[] = {
      {"https://dunverra.com/a) more", 22},   {"https://dunverra.com", 20},
      {"https://dunverra.com:8080/x", 20},  // the port is not part of it
      {"https://dunverra.com.evil/x", 20},  // nor is a longer host
      {"https://www.dunverra.com/x y", 26},   {"https://dunverra.com/[x]", 21},
      {"https://example.com/", std::nullopt}, {"https:/dunverra.com/", std::nullopt},
  };
  // allowlisted_url_prefix returns how many leading characters form an allowed address, or nullopt
  // when none does. For example, it stops at 22, before the ')', and at 20 where a port or a
  // longer host begins.
  for (const auto& c : cases) EXPECT_EQ(allowlisted_url_prefix(c.text), c.length) << c.text;
}

TEST(Rules, Base64) {
  // Standard alphabet with '+' and '/'; padding is optional but limited to two '=' at the end. The
  // URL-safe '-' and '_', inner '=', spaces and empty text are refused.
  expect_cases(is_base64, {
                              {"QQ==", true},
                              {"QQ", true},
                              {"QQ=", true},
                              {"a+/Z09", true},
                              {"", false},
                              {"==", false},
                              {"QQ===", false},
                              {"Q=Q", false},
                              {"QQ-_", false},
                              {"QQ ==", false},
                          });
}

}  // namespace
}  // namespace dunverra_core::manifest::rules
