/*
 * Validating wrappers for text read from cloud JSON. Each Rule's `accepts` decides whether a
 * string is admissible. `TextValue<Rule>::try_from` builds a value only when its rule accepts the
 * text, and `from_json` first reads a JSON string at a pointer, then runs `try_from`, so a rule
 * failure becomes a `JsonError` located at that same pointer. The explicit instantiations give
 * other translation units the template members for the ten rules. Small readers follow for the
 * schema version, the rollout step, the environment and `Issue` records, plus a generator of 128
 * random bits as hex.
 */
#include "dunverra/cloud/types.hpp"

#include <algorithm>

#include "dunverra/cloud/json_read.hpp"
#include "dunverra/core/ascii.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/core/manifest/rules.hpp"
#include "dunverra/core/time.hpp"
#include "dunverra/core/utf8.hpp"
#include "dunverra/core/version.hpp"
#include "support.hpp"

namespace dunverra_cloud::types {
namespace {

constexpr std::string_view kAccessTokenPrefix = "dat_";
constexpr std::string_view kRefreshTokenPrefix = "drt_";
// A token is its four-character prefix followed by exactly this many base64url characters, so each
// token is 47 characters long.
constexpr std::size_t kTokenBodyLength = 43;

using dunverra_core::ascii::is_alnum;
using dunverra_core::ascii::is_lower_hex;

// The URL-safe base64 alphabet without the '=' padding character, so padded text is refused.
bool is_base64url(char c) {
  return is_alnum(c) || c == '-' || c == '_';
}

// Empty text yields true, so callers check the length themselves before relying on this.
bool all_of(std::string_view text, bool (*accepts)(char)) {
  for (const char c : text) {
    if (!accepts(c)) return false;
  }
  return true;
}

// The size test comes first, which guarantees the prefix fits and makes `substr` in range. A
// refresh token ("drt_" plus 43 characters) fails the access rule on the prefix comparison alone.
bool is_token(std::string_view text, std::string_view prefix) {
  return text.size() == prefix.size() + kTokenBodyLength &&
         text.substr(0, prefix.size()) == prefix &&
         all_of(text.substr(prefix.size()), is_base64url);
}

}  // namespace

// With an empty location the message stands alone; otherwise it reads as "<message> at
// <location>".
std::string JsonError::display() const {
  return location.empty() ? message : message + " at " + location;
}

bool Sha256HexRule::accepts(std::string_view text) {
  return dunverra_core::hash::Sha256Digest::from_hex(text).has_value();
}

// Accepts the 8-4-4-4-12 layout: dashes exactly at indices 8, 13, 18 and 23, and lowercase hex
// digits everywhere else. Uppercase digits are refused, and no version or variant digit is
// checked.
bool AccountIdRule::accepts(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_position ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  return true;
}

bool TimestampRule::accepts(std::string_view text) {
  return dunverra_core::time::UtcTimestamp::parse(text).has_value();
}

bool DesktopAccessTokenRule::accepts(std::string_view text) {
  return is_token(text, kAccessTokenPrefix);
}

bool DesktopRefreshTokenRule::accepts(std::string_view text) {
  return is_token(text, kRefreshTokenPrefix);
}

// Accepts 8 to 64 characters, each a letter, a digit or '-'. The lambda captures nothing, so it
// converts to the plain function pointer that `all_of` takes.
bool RequestIdRule::accepts(std::string_view text) {
  return text.size() >= 8 && text.size() <= 64 &&
         all_of(text, [](char c) { return is_alnum(c) || c == '-'; });
}

// The limit of 255 counts Unicode scalars, not bytes, so a name of 255 four-byte characters (1020
// bytes) still passes. C0 controls, DEL, '/' and '\\' are refused anywhere in the name.
bool FileNameRule::accepts(std::string_view text) {
  // Validity is checked before decoding, so `decode` only ever sees well-formed UTF-8.
  if (!dunverra_core::utf8::is_valid(text)) return false;
  const std::u32string scalars = dunverra_core::utf8::decode(text);
  return !scalars.empty() && scalars.size() <= 255 &&
         std::none_of(scalars.begin(), scalars.end(),
                      [](char32_t c) { return c < 0x20 || c == 0x7F || c == U'/' || c == U'\\'; });
}

bool SemverRule::accepts(std::string_view text) {
  return dunverra_core::version::parse_version(text).has_value();
}

bool ProductIdRule::accepts(std::string_view text) {
  return dunverra_core::manifest::rules::is_product_id(text);
}

// Exactly 43 base64url characters, with no prefix, unlike the desktop tokens.
bool GrantIdRule::accepts(std::string_view text) {
  return text.size() == 43 && all_of(text, is_base64url);
}

template <class Rule>
tl::expected<TextValue<Rule>, InvalidValue> TextValue<Rule>::try_from(std::string text) {
  // The error names the rule through its `kName`. The text is moved into the value only on
  // success.
  if (!Rule::accepts(text)) return tl::unexpected(InvalidValue{Rule::kName});
  return TextValue(std::move(text));
}

template <class Rule>
tl::expected<TextValue<Rule>, JsonError> TextValue<Rule>::from_json(const nlohmann::json& value,
                                                                    std::string_view pointer) {
  // A missing or non-string value returns the reader's own error unchanged.
  auto text = json_read::string(value, pointer);
  if (!text) return tl::unexpected(std::move(text.error()));
  auto checked = try_from(std::move(*text));
  // Only a rule failure is rewrapped here, tagged with the pointer of the value that was read.
  if (!checked) return json_read::invalid(checked.error(), pointer);
  return std::move(*checked);
}

// These definitions live only in this file, so any new rule used with `TextValue` needs its own
// line here, or callers fail to link.
template class TextValue<Sha256HexRule>;
template class TextValue<AccountIdRule>;
template class TextValue<TimestampRule>;
template class TextValue<DesktopAccessTokenRule>;
template class TextValue<DesktopRefreshTokenRule>;
template class TextValue<RequestIdRule>;
template class TextValue<FileNameRule>;
template class TextValue<SemverRule>;
template class TextValue<ProductIdRule>;
template class TextValue<GrantIdRule>;

tl::expected<SchemaVersion1, JsonError> SchemaVersion1::from_json(const nlohmann::json& value,
                                                                  std::string_view pointer) {
  // The bound is the full u64 range, so any unsigned integer parses. A 2 is therefore reported as
  // an invalid "schema_version", while a negative or fractional number gets the reader's type
  // error.
  auto number = json_read::unsigned_integer(value, pointer, UINT64_MAX, "u64");
  if (!number) return tl::unexpected(std::move(number.error()));
  if (*number != 1) return json_read::invalid(InvalidValue{"schema_version"}, pointer);
  return SchemaVersion1{};
}

tl::expected<RolloutStep, JsonError> rollout_step_from_json(const nlohmann::json& value,
                                                            std::string_view pointer) {
  // Read as a u8 first: 300 fails as out of range, whereas 50 parses but is then refused as an
  // invalid "rollout_percent".
  auto number = json_read::unsigned_integer(value, pointer, 255, "u8");
  if (!number) return tl::unexpected(std::move(number.error()));
  switch (*number) {
    case 5:
      return RolloutStep::five;
    case 25:
      return RolloutStep::twenty_five;
    case 100:
      return RolloutStep::hundred;
    default:
      return json_read::invalid(InvalidValue{"rollout_percent"}, pointer);
  }
}

tl::expected<Environment, JsonError> environment_from_json(const nlohmann::json& value,
                                                           std::string_view pointer) {
  return json_read::enumeration<Environment>(value, pointer);
}

tl::expected<Issue, JsonError> Issue::from_json(const nlohmann::json& value,
                                                std::string_view pointer) {
  using namespace json_read;
  // Opens the object under the name "struct Issue" with its three known keys. "code" and "pointer"
  // are required strings, and "offset" may be absent.
  auto record = Record::open(value, pointer, "struct Issue", {"code", "pointer", "offset"});
  if (!record) return tl::unexpected(std::move(record.error()));
  auto code = record->required("code", read_string);
  if (!code) return tl::unexpected(std::move(code.error()));
  auto issue_pointer = record->required("pointer", read_string);
  if (!issue_pointer) return tl::unexpected(std::move(issue_pointer.error()));
  // When present, the offset is bounded to `UINT32_MAX` by the reader, so the narrowing cast
  // cannot lose bits.
  auto offset = record->optional("offset", [](const json& v, std::string_view p) {
    return unsigned_integer(v, p, UINT32_MAX, "u32").map([](std::uint64_t n) {
      return static_cast<std::uint32_t>(n);
    });
  });
  if (!offset) return tl::unexpected(std::move(offset.error()));
  return Issue{std::move(*code), std::move(*issue_pointer), *offset};
}

// Sixteen bytes from the system's random source become 32 lowercase hex characters, high nibble
// first; for example, byte 0xA7 yields "a7". A failure of the random source is passed on as its
// `error_code`.
tl::expected<std::string, std::error_code> random_hex_128() {
  const auto bytes = support::system_random(16);
  if (!bytes) return tl::unexpected(bytes.error());
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (const std::uint8_t byte : *bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace dunverra_cloud::types
