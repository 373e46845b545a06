#include "dunverra/core/time.hpp"

#include <cstdio>

#include "dunverra/core/manifest/rules.hpp"

namespace dunverra_core::time {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, counted
// in 400-year eras that start on 1 March, so that the leap day ends an era's year.
std::int64_t days_from_civil(CivilDate date) {
  const std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;                                 // 0 to 399
  const std::int64_t month_from_march = (date.month + 9) % 12;                       // 0 to 11
  const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + date.day - 1;  // 0 to 365
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;  // 0 to 146096
  return era * 146097 + day_of_era - 719468;
}

// The inverse of days_from_civil for every signed 64-bit day number that a
// signed 64-bit count of seconds can reach (|days| < 2^47, so nothing overflows).
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t day_of_era = shifted - era * 146097;  // 0 to 146096
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // 0 to 365
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;           // 0 to 11
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// The floor of a / b for b > 0, for every a (including INT64_MIN).
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t quotient = a / b;
  return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

// The decimal value of `count` digits at `pos`, already checked to be digits.
std::uint32_t digits_at(std::string_view text, std::size_t pos, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return value;
}

// The 1 to 9 fraction digits between the point and the final "Z", in nanoseconds.
std::uint32_t fraction_nanos(std::string_view text) {
  if (text.size() == 20) return 0;
  const std::size_t count = text.size() - 21;
  std::uint32_t value = digits_at(text, 20, count);
  for (std::size_t i = count; i < 9; ++i) value *= 10;
  return value;
}

}  // namespace

std::optional<UtcTimestamp> UtcTimestamp::parse(std::string_view text) {
  // The rule checks the whole grammar and calendar; what remains is arithmetic.
  if (!manifest::rules::is_utc_timestamp(text)) return std::nullopt;
  const CivilDate date{digits_at(text, 0, 4), digits_at(text, 5, 2), digits_at(text, 8, 2)};
  const std::int64_t seconds_of_day =
      digits_at(text, 11, 2) * 3600 + digits_at(text, 14, 2) * 60 + digits_at(text, 17, 2);
  const std::int64_t seconds = days_from_civil(date) * kSecondsPerDay + seconds_of_day;
  return UtcTimestamp(std::string(text), seconds, fraction_nanos(text));
}

UtcTimestamp UtcTimestamp::from_unix_seconds(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  // seconds - days * 86400 could overflow at the extremes; the remainder cannot.
  std::int64_t second_of_day = seconds % kSecondsPerDay;
  if (second_of_day < 0) second_of_day += kSecondsPerDay;
  const CivilDate date = civil_from_days(days);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<long long>(second_of_day / 3600),
                static_cast<long long>(second_of_day / 60 % 60),
                static_cast<long long>(second_of_day % 60));
  return UtcTimestamp(buffer, seconds, 0);
}

std::ostream& operator<<(std::ostream& out, const UtcTimestamp& timestamp) {
  return out << timestamp.text();
}

}  // namespace dunverra_core::time
