// UTC instants written as RFC 3339 texts ending in "Z", on the proleptic
// Gregorian calendar without leap seconds.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace dunverra_core::time {

class UtcTimestamp {
 public:
  // YYYY-MM-DDTHH:MM:SS, optionally "." and 1 to 9 fraction digits, then "Z";
  // years 0000 to 9999, real calendar dates, no leap second. Keeps the text.
  static std::optional<UtcTimestamp> parse(std::string_view text);
  // Whole seconds since 1970-01-01T00:00:00Z, any signed 64-bit value; the
  // text is "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z" (a year before 0 keeps its sign).
  static UtcTimestamp from_unix_seconds(std::int64_t seconds);

  const std::string& text() const { return text_; }
  std::int64_t unix_seconds() const { return unix_seconds_; }
  std::uint32_t nanos() const { return nanos_; }

  // Instants order by (seconds, nanoseconds); the text plays no part.
  friend bool operator==(const UtcTimestamp& a, const UtcTimestamp& b) {
    return a.unix_seconds_ == b.unix_seconds_ && a.nanos_ == b.nanos_;
  }
  friend std::strong_ordering operator<=>(const UtcTimestamp& a, const UtcTimestamp& b) {
    if (auto order = a.unix_seconds_ <=> b.unix_seconds_; order != 0) return order;
    return a.nanos_ <=> b.nanos_;
  }

 private:
  UtcTimestamp(std::string text, std::int64_t unix_seconds, std::uint32_t nanos)
      : text_(std::move(text)), unix_seconds_(unix_seconds), nanos_(nanos) {}

  std::string text_;
  std::int64_t unix_seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

std::ostream& operator<<(std::ostream& out, const UtcTimestamp& timestamp);

}  // namespace dunverra_core::time
