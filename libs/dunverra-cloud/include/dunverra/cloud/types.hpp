// The small validated values out of which the cloud API's records are built.
// A value exists only once its rule has accepted its text, and it keeps that
// text exactly as it arrived. Also the error of every JSON reader of this
// library, and the random identifier maker of the installation id.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

#include "dunverra/core/enum_text.hpp"

namespace dunverra_cloud::types {

// Why a JSON document was refused: the first problem met.
struct JsonError {
  std::string message;   // e.g. "invalid sha256", "missing field `grant`"
  std::string location;  // "line L, column C", or the JSON Pointer of the value
  // The message, then " at " and the location when there is one.
  std::string display() const;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// A text that breaks the rule of the value named `name`.
struct InvalidValue {
  std::string_view name;
  std::string message() const { return "invalid " + std::string(name); }
  friend bool operator==(const InvalidValue&, const InvalidValue&) = default;
};

// One validated text. `Rule` names the value (kName) and accepts its text.
template <class Rule>
class TextValue {
 public:
  static tl::expected<TextValue, InvalidValue> try_from(std::string text);
  // A JSON string whose text the rule accepts.
  static tl::expected<TextValue, JsonError> from_json(const nlohmann::json& value,
                                                      std::string_view pointer = "");

  const std::string& text() const { return text_; }
  friend bool operator==(const TextValue&, const TextValue&) = default;

 private:
  explicit TextValue(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Every text value displays as its text, and is written to JSON as a string of it.
template <class Rule>
std::ostream& operator<<(std::ostream& out, const TextValue<Rule>& value) {
  return out << value.text();
}
template <class Json, class Rule>
void to_json(Json& json, const TextValue<Rule>& value) {
  json = value.text();
}

// 64 characters of 0-9 and a-f.
struct Sha256HexRule {
  static constexpr std::string_view kName = "sha256";
  static bool accepts(std::string_view text);
};
using Sha256Hex = TextValue<Sha256HexRule>;

// A UUID in lower-case 8-4-4-4-12 form, any version.
struct AccountIdRule {
  static constexpr std::string_view kName = "account id";
  static bool accepts(std::string_view text);
};
using AccountId = TextValue<AccountIdRule>;

// An RFC 3339 UTC timestamp ending in "Z"; the instant itself is not kept.
struct TimestampRule {
  static constexpr std::string_view kName = "timestamp";
  static bool accepts(std::string_view text);
};
using Timestamp = TextValue<TimestampRule>;

// "dat_" and 43 characters of the URL-safe Base64 alphabet.
struct DesktopAccessTokenRule {
  static constexpr std::string_view kName = "desktop access token";
  static bool accepts(std::string_view text);
};
using DesktopAccessToken = TextValue<DesktopAccessTokenRule>;

// "drt_" and 43 characters of the URL-safe Base64 alphabet.
struct DesktopRefreshTokenRule {
  static constexpr std::string_view kName = "desktop refresh token";
  static bool accepts(std::string_view text);
};
using DesktopRefreshToken = TextValue<DesktopRefreshTokenRule>;

// 8 to 64 characters of A-Z, a-z, 0-9 and "-".
struct RequestIdRule {
  static constexpr std::string_view kName = "request_id";
  static bool accepts(std::string_view text);
};
using RequestId = TextValue<RequestIdRule>;

// 1 to 255 characters, none of them "/", "\", U+0000 to U+001F or U+007F.
struct FileNameRule {
  static constexpr std::string_view kName = "file name";
  static bool accepts(std::string_view text);
};
using FileName = TextValue<FileNameRule>;

// A semantic version without build metadata; the parsed version is not kept.
struct SemverRule {
  static constexpr std::string_view kName = "version";
  static bool accepts(std::string_view text);
};
using Semver = TextValue<SemverRule>;

// 1 to 64 bytes of a-z, 0-9 and "-", first and last a letter or digit.
struct ProductIdRule {
  static constexpr std::string_view kName = "product_id";
  static bool accepts(std::string_view text);
};
using ProductId = TextValue<ProductIdRule>;

// 43 characters of the URL-safe Base64 alphabet.
struct GrantIdRule {
  static constexpr std::string_view kName = "download grant";
  static bool accepts(std::string_view text);
};
using GrantId = TextValue<GrantIdRule>;

extern template class TextValue<Sha256HexRule>;
extern template class TextValue<AccountIdRule>;
extern template class TextValue<TimestampRule>;
extern template class TextValue<DesktopAccessTokenRule>;
extern template class TextValue<DesktopRefreshTokenRule>;
extern template class TextValue<RequestIdRule>;
extern template class TextValue<FileNameRule>;
extern template class TextValue<SemverRule>;
extern template class TextValue<ProductIdRule>;
extern template class TextValue<GrantIdRule>;

// Proof that a record said "schema_version": 1. JSON form: the number 1.
struct SchemaVersion1 {
  static tl::expected<SchemaVersion1, JsonError> from_json(const nlohmann::json& value,
                                                           std::string_view pointer = "");
  friend bool operator==(const SchemaVersion1&, const SchemaVersion1&) = default;
};

template <class Json>
void to_json(Json& json, SchemaVersion1) {
  json = 1;
}

// The share of installations a release is rolled out to; JSON form: the number.
enum class RolloutStep : std::uint8_t { five = 5, twenty_five = 25, hundred = 100 };
tl::expected<RolloutStep, JsonError> rollout_step_from_json(const nlohmann::json& value,
                                                            std::string_view pointer = "");
inline std::uint8_t percent(RolloutStep step) {
  return static_cast<std::uint8_t>(step);
}

// The cloud deployment a record comes from; JSON form: its text
// ("local", "staging", "production"; see EnumTexts below).
enum class Environment { local, staging, production };
tl::expected<Environment, JsonError> environment_from_json(const nlohmann::json& value,
                                                           std::string_view pointer = "");

// One problem the cloud API reports inside its error body.
struct Issue {
  std::string code;
  std::string pointer;  // JSON Pointer into the request
  std::optional<std::uint32_t> offset;
  static tl::expected<Issue, JsonError> from_json(const nlohmann::json& value,
                                                  std::string_view pointer = "");
  friend bool operator==(const Issue&, const Issue&) = default;
};

// 16 bytes of the operating system's random source as 32 lower-case hex digits.
tl::expected<std::string, std::error_code> random_hex_128();

}  // namespace dunverra_cloud::types

template <>
struct dunverra_core::EnumTexts<dunverra_cloud::types::Environment> {
  static constexpr std::array<std::string_view, 3> values{"local", "staging", "production"};
};
