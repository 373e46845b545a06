#include "dunverra/core/manifest/rules.hpp"

#include "dunverra/core/ascii.hpp"
#include "dunverra/core/utf8.hpp"

namespace dunverra_core::manifest::rules {
namespace {

// Counted in bytes; only ASCII can pass the character check.
constexpr std::size_t kMaxProductIdBytes = 64;
constexpr std::string_view kHttpsScheme = "https://";
// Characters allowed after the host, besides letters and digits.
constexpr std::string_view kUrlPunctuation = "!#$%&'*+,-./:;=?_~@";

using ascii::is_digit;
using ascii::is_letter;
using ascii::is_lower;

bool is_url_char(char c) {
  return is_letter(c) || is_digit(c) || kUrlPunctuation.find(c) != std::string_view::npos;
}

// A year is a leap year if divisible by 4, except a century that is not also divisible by 400.
bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Needs month in 1..12; has_valid_date_and_time checks this before calling, because kDays would be
// indexed out of range otherwise.
int days_in_month(int year, int month) {
  constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The decimal value of `count` digits at `pos`; -1 when one is not a digit.
int digits_at(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool has_valid_date_and_time(std::string_view text) {
  // Expects the form YYYY-MM-DDTHH:MM:SS with separators at fixed positions. A day past the
  // month's length fails, as does a second of 60.
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  const int year = digits_at(text, 0, 4);
  const int month = digits_at(text, 5, 2);
  const int day = digits_at(text, 8, 2);
  const int hour = digits_at(text, 11, 2);
  const int minute = digits_at(text, 14, 2);
  const int second = digits_at(text, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  if (day > days_in_month(year, month)) return false;
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

bool has_valid_fraction_and_zone(std::string_view text) {
  // Exactly 20 characters means no fraction, so the last character must be 'Z'. Otherwise a '.' at
  // position 19 is followed by digits and 'Z'. Lengths 22 to 30 allow 1 to 9 fraction digits.
  if (text.size() == 20) return text[19] == 'Z';
  if (text[19] != '.' || text.size() < 22 || text.size() > 30 || text.back() != 'Z') return false;
  for (std::size_t i = 20; i + 1 < text.size(); ++i) {
    if (!is_digit(text[i])) return false;
  }
  return true;
}

}  // namespace

bool is_product_id(std::string_view text) {
  // Lowercase letters, digits and hyphens, without a leading or trailing hyphen. Inner hyphens may
  // repeat.
  if (text.empty() || text.size() > kMaxProductIdBytes) return false;
  for (const char c : text) {
    if (!is_lower(c) && !is_digit(c) && c != '-') return false;
  }
  return text.front() != '-' && text.back() != '-';
}

bool is_utc_timestamp(std::string_view text) {
  return text.size() >= 20 && has_valid_date_and_time(text) && has_valid_fraction_and_zone(text);
}

std::optional<std::size_t> allowlisted_url_prefix(std::string_view text) {
  if (!text.starts_with(kHttpsScheme)) return std::nullopt;
  const std::string_view rest = text.substr(kHttpsScheme.size());
  for (const std::string_view host : kLinkHosts) {
    if (!rest.starts_with(host)) continue;
    std::size_t end = kHttpsScheme.size() + host.size();
    if (end == text.size() || (text[end] != '/' && text[end] != '?' && text[end] != '#')) {
      return end;
    }
    ++end;
    while (end < text.size() && is_url_char(text[end])) ++end;
    return end;
  }
  return std::nullopt;
}

bool is_allowlisted_url(std::string_view text) {
  // The limit counts Unicode scalars, not bytes. The whole text must be the allowlisted prefix.
  if (utf8::scalar_count(text) > kMaxUrlChars) return false;
  const auto prefix = allowlisted_url_prefix(text);
  return prefix && *prefix == text.size();
}

bool is_base64(std::string_view text) {
  // Only the alphabet and the padding are checked: at most two trailing '='. Empty text or text
  // made only of '=' fails.
  const std::size_t last = text.find_last_not_of('=');
  if (last == std::string_view::npos) return false;
  if (text.size() - (last + 1) > 2) return false;
  for (const char c : text.substr(0, last + 1)) {
    if (!is_letter(c) && !is_digit(c) && c != '+' && c != '/') return false;
  }
  return true;
}

}  // namespace dunverra_core::manifest::rules
