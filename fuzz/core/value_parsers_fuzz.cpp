// Versions, timestamps and OS versions: whatever parses prints back the same
// text, orders consistently, and a timestamp's seconds convert back to it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dunverra/core/target.hpp"
#include "dunverra/core/time.hpp"
#include "dunverra/core/version.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

template <typename T>
void check_order(const T& a, const T& b) {
  // The two directions of the three-way comparison must mirror each other and agree with ==, and
  // every value must equal itself; any break aborts.
  const auto forward = a <=> b;
  const auto backward = b <=> a;
  require((forward < 0) == (backward > 0));
  require((forward == 0) == (backward == 0));
  require((forward == 0) == (a == b));
  require((a <=> a) == 0);
}

void check_version(std::string_view first, std::string_view second) {
  using dunverra_core::version::parse_version;
  const auto a = parse_version(first);
  const auto b = parse_version(second);
  // An accepted version must print back as exactly its input text, so the parser accepts no
  // spelling it would not itself write.
  if (a) require(a->to_string() == first);
  // A rejection must still explain itself with a non-empty message.
  if (!a) require(!a.error().to_string().empty());
  if (a && b) check_order(*a, *b);
}

void check_timestamp(std::string_view first, std::string_view second) {
  using dunverra_core::time::UtcTimestamp;
  const auto a = UtcTimestamp::parse(first);
  const auto b = UtcTimestamp::parse(second);
  if (a) {
    require(a->text() == first);
    require(a->nanos() <= 999999999);
    // Rebuilding from whole seconds keeps the first 19 characters of the text, and parsing that
    // text again gives the same seconds.
    const auto whole = UtcTimestamp::from_unix_seconds(a->unix_seconds());
    require(whole.text().substr(0, 19) == first.substr(0, 19));
    const auto again = UtcTimestamp::parse(whole.text());
    require(again && again->unix_seconds() == a->unix_seconds());
  }
  if (a && b) check_order(*a, *b);
}

void check_seconds(const std::uint8_t* data, std::size_t size) {
  using dunverra_core::time::UtcTimestamp;
  if (size < sizeof(std::int64_t)) return;
  std::int64_t seconds;
  // memcpy reads the first eight bytes without an alignment demand, in the host's byte order.
  std::memcpy(&seconds, data, sizeof seconds);
  const auto made = UtcTimestamp::from_unix_seconds(seconds);
  // Any 64-bit seconds value builds a timestamp that reports the same seconds, even one whose text
  // does not parse.
  require(made.unix_seconds() == seconds);
  const auto parsed = UtcTimestamp::parse(made.text());
  // Texts of the years 0000 to 9999 parse back; others do not parse at all.
  if (parsed) require(parsed->unix_seconds() == seconds);
  require(parsed.has_value() == (seconds >= -62167219200 && seconds <= 253402300799));
}

void check_os_version(std::string_view first, std::string_view second) {
  using dunverra_core::target::OsVersion;
  const auto a = OsVersion::parse(first);
  const auto b = OsVersion::parse(second);
  if (a) require(a->text() == first);
  if (a && b) check_order(*a, *b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input holds two texts separated by the first newline.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Without a newline, find gives npos, so the first text is the whole input and the second is
  // empty.
  const std::size_t newline = input.find('\n');
  const std::string_view first = input.substr(0, newline);
  const std::string_view second =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  check_version(first, second);
  check_timestamp(first, second);
  check_os_version(first, second);
  // The same bytes are also read as raw seconds.
  check_seconds(data, size);
  return 0;
}
