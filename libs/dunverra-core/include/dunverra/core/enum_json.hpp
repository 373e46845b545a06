// Reading the small closed enumerations outside the manifests (OS, channel
// preference, entitlement, ...) from their JSON form: a string holding one of
// the texts of the enumeration's EnumTexts table.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "dunverra/core/enum_text.hpp"

namespace dunverra_core::enum_json {

// Why a JSON value is not one of the texts; the message names the accepted
// texts (for a value that is not a string: as the "variant identifier" expected).
struct EnumJsonError {
  std::string message;
  friend bool operator==(const EnumJsonError&, const EnumJsonError&) = default;
};

// A JSON number that only a double could hold (one written with a fraction or
// an exponent, or an integer beyond 64 bits), kept as it was written: the
// readers of requests judge and name a number by how it was written, which
// the double loses (1e20 and 100000000000000000000 are the same double). It
// is held as a binary value, which JSON text never yields.
nlohmann::json written_number(std::string_view text);
// The text of a number kept by written_number; nothing for any other value.
std::optional<std::string_view> written_number_text(const nlohmann::json& value);
// A number written without a fraction and without an exponent.
bool is_integer_literal(std::string_view written);

// How a value is named in the readers' type errors ("invalid type: <this>,
// expected ..."): "null", "boolean `true`", "integer `5`", "floating point
// `5.0`", "string \"x\"", "sequence" or "map"; a number kept as written is
// named as written ("integer `18446744073709551616`", "floating point `1e20`"). The readers of
// requests and of cloud documents use it too, so that their messages read like these. Text that is
// not UTF-8 is replaced, never thrown on.
std::string describe(const nlohmann::json& value);

enum class UnitObjects {
  Refused,
  // A one-key object whose key is one of the texts and whose value is null
  // is read as that variant too.
  Accepted,
};

// The index in `texts` of the variant the value names.
tl::expected<std::size_t, EnumJsonError> read_variant(const nlohmann::json& value,
                                                      std::span<const std::string_view> texts,
                                                      UnitObjects unit_objects);

// The same from JSON text; text that is not JSON is refused with the reader's
// description of the fault.
tl::expected<std::size_t, EnumJsonError> read_variant_text(std::string_view json_text,
                                                           std::span<const std::string_view> texts,
                                                           UnitObjects unit_objects);

template <TextEnum E>
tl::expected<E, EnumJsonError> read_enum(const nlohmann::json& value,
                                         UnitObjects unit_objects = UnitObjects::Refused) {
  return read_variant(value, EnumTexts<E>::values, unit_objects).map([](std::size_t index) {
    return static_cast<E>(index);
  });
}

template <TextEnum E>
tl::expected<E, EnumJsonError> read_enum_text(std::string_view json_text,
                                              UnitObjects unit_objects = UnitObjects::Refused) {
  return read_variant_text(json_text, EnumTexts<E>::values, unit_objects)
      .map([](std::size_t index) { return static_cast<E>(index); });
}

}  // namespace dunverra_core::enum_json
