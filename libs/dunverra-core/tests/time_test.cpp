/*
 * Checks UtcTimestamp: parse reads only YYYY-MM-DDTHH:MM:SS with an optional one-to-nine digit
 * fraction and a closing Z, giving Unix seconds and nanoseconds and keeping the written text.
 * from_unix_seconds goes the other way for any int64 second count, writing years beyond 0000 to
 * 9999 with a sign or more digits. A sweep over each day of years 0 to 9999 ties the two together
 * by parsing back what from_unix_seconds writes, and ordering compares seconds and then nanos,
 * ignoring the text.
 */
#include "dunverra/core/time.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace dunverra_core::time {
namespace {

TEST(UtcTimestampParse, ComputesSecondsAndNanos) {
  struct Case {
    std::string text;
    std::int64_t seconds;
    std::uint32_t nanos;
  };
  // Worked numbers: 2024-05-01 is 19844 days after 1970-01-01, so 19844 × 86400 + 12 × 3600 =
  // 1714564800; the fraction is scaled to nine digits, so ".25" gives 250000000; and times before
  // 1970 count down, so 1969-12-31T23:59:59Z is -1.
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2024-05-01T12:00:00Z", 1714564800, 0},
      {"2024-05-01T12:00:00.25Z", 1714564800, 250000000},
      {"2024-05-01T12:00:00.5Z", 1714564800, 500000000},
      {"2024-05-01T12:00:00.000000001Z", 1714564800, 1},
      {"2024-05-01T12:00:00.999999999Z", 1714564800, 999999999},
      {"2024-02-29T00:00:00Z", 1709164800, 0},
      {"2000-02-29T00:00:00Z", 951782400, 0},
      {"1969-12-31T23:59:59Z", -1, 0},
      {"0000-01-01T00:00:00Z", -62167219200, 0},
      {"0000-02-29T00:00:00Z", -62162121600, 0},
      {"9999-12-31T23:59:59Z", 253402300799, 0},
  };
  for (const auto& c : cases) {
    const auto timestamp = UtcTimestamp::parse(c.text);
    ASSERT_TRUE(timestamp) << c.text;
    EXPECT_EQ(timestamp->unix_seconds(), c.seconds) << c.text;
    EXPECT_EQ(timestamp->nanos(), c.nanos) << c.text;
    EXPECT_EQ(timestamp->text(), c.text);
  }
}

// Refused: an empty or ten-digit fraction, any separator but an uppercase T, a lowercase z, an
// offset instead of Z, a missing or doubled Z, a comma before the fraction, days the month or year
// lacks (1900 and 2023 are not leap years), hour 24, minute or second 60, month or day zero,
// signed or short years and leading space.
TEST(UtcTimestampParse, RefusesEverythingOutsideTheGrammar) {
  for (const std::string& text : std::initializer_list<std::string>{
           "",
           "2024-05-01T12:00:00.Z",
           "2024-05-01T12:00:00.1234567890Z",
           "2024-05-01 12:00:00Z",
           "2024-05-01T12:00:00+00:00",
           "2024-05-01t12:00:00Z",
           "2024-05-01T12:00:00z",
           "2024-05-01T12:00:00",
           "2024-05-01T12:00:00ZZ",
           "2024-05-01T12:00:00.5",
           "2024-05-01T12:00:00.5a",
           "2024-05-01T12:00:00.a5Z",
           "2024-05-01T12:00:00,5Z",
           "2023-02-29T00:00:00Z",
           "1900-02-29T00:00:00Z",
           "2024-04-31T00:00:00Z",
           "2024-02-30T10:00:00Z",
           "2024-01-01T00:00:60Z",
           "2024-01-01T24:00:00Z",
           "2024-01-01T00:60:00Z",
           "2024-00-01T00:00:00Z",
           "2024-13-01T00:00:00Z",
           "2024-01-00T00:00:00Z",
           "2024-01-32T00:00:00Z",
           "+024-01-01T00:00:00Z",
           "-024-01-01T00:00:00Z",
           "2024/01/01T00:00:00Z",
           "24-01-01T00:00:00Z",
           "2024-1-01T00:00:00Z",
           " 2024-01-01T00:00:00Z",
       }) {
    EXPECT_FALSE(UtcTimestamp::parse(text)) << text;
  }
}

// Beyond the four-digit range the year is written as it comes: one second before 0000-01-01 falls
// in year -001, 253402300800 starts year 10000, and the int64 extremes still give calendar text.
TEST(UtcTimestampFromUnixSeconds, WritesTheCalendarText) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1714564800, "2024-05-01T12:00:00Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {-62167219201, "-001-12-31T23:59:59Z"},
      {-62198755200, "-001-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {std::numeric_limits<std::int64_t>::max(), "292277026596-12-04T15:30:07Z"},
      {std::numeric_limits<std::int64_t>::min(), "-292277022657-01-27T08:29:52Z"},
  };
  for (const auto& [seconds, text] : cases) {
    const auto timestamp = UtcTimestamp::from_unix_seconds(seconds);
    EXPECT_EQ(timestamp.text(), text) << seconds;
    EXPECT_EQ(timestamp.unix_seconds(), seconds);
    // A whole second count gives zero nanos.
    EXPECT_EQ(timestamp.nanos(), 0u);
  }
}

TEST(UtcTimestampFromUnixSeconds, EveryDayOfYears0To9999ParsesBack) {
  const std::int64_t first = -62167219200;  // 0000-01-01T00:00:00Z
  const std::int64_t last = 253402300799;   // 9999-12-31T23:59:59Z
  // Each day once, at a second of the day that moves through the whole day.
  for (std::int64_t day = first; day <= last; day += 86400) {
    // The offset walks 7919 seconds further each day, wrapped into 0 to 86399; the extra + 86400
    // and second % fix the negative remainder of days before 1970. Day 1 gives 7919 (02:11:59),
    // and day -1 gives -7919 % 86400 = -7919, then (-7919 + 86400) % 86400 = 78481.
    const std::int64_t seconds = day + (day / 86400 * 7919 % 86400 + 86400) % 86400;
    const auto made = UtcTimestamp::from_unix_seconds(seconds);
    const auto parsed = UtcTimestamp::parse(made.text());
    ASSERT_TRUE(parsed) << made.text();
    // The loop covers millions of days, and ASSERT ends the test at the first mismatch, so one
    // broken date gives one message.
    ASSERT_EQ(parsed->unix_seconds(), seconds) << made.text();
  }
}

TEST(UtcTimestampOrder, BySecondsThenNanos) {
  const auto a = *UtcTimestamp::parse("2024-05-01T12:00:00Z");
  const auto b = *UtcTimestamp::parse("2024-05-01T12:00:00.000000001Z");
  const auto c = *UtcTimestamp::parse("2024-05-01T12:00:01Z");
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // A zero fraction equals no fraction, though the texts differ.
  EXPECT_EQ(a, *UtcTimestamp::parse("2024-05-01T12:00:00.0Z"));
  EXPECT_EQ(a, UtcTimestamp::from_unix_seconds(1714564800));
}

}  // namespace
}  // namespace dunverra_core::time
