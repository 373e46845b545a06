/*
 * Turns JSON values into the index of a named variant in a caller-supplied list of texts, with
 * error messages that quote the offending value. A variant arrives either as a string or, when
 * unit objects are accepted, as a single-member object whose value is null. A number can be
 * carried as its written text inside a binary value with a dedicated subtype, so describe reports
 * it exactly as it appeared. read_variant_text parses raw text first and reconciles parser faults
 * with NUL bytes found outside strings.
 */
#include "dunverra/core/enum_json.hpp"

#include <cstdint>

#include "dunverra/core/manifest/json.hpp"

namespace dunverra_core::enum_json {
namespace {

std::string backticked(std::string_view text) {
  std::string out(1, '`');
  out.append(text).push_back('`');
  return out;
}

// Formats the allowed names for messages. One name gives `a`, two give `a` or `b`, and three or
// more give one of `a`, `b`, `c`.
std::string expected_texts(std::span<const std::string_view> texts) {
  if (texts.size() == 1) return backticked(texts[0]);
  if (texts.size() == 2) return backticked(texts[0]) + " or " + backticked(texts[1]);
  std::string list = "one of ";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) list += ", ";
    list += backticked(texts[i]);
  }
  return list;
}

tl::unexpected<EnumJsonError> fail(std::string message) {
  return tl::unexpected(EnumJsonError{std::move(message)});
}

// This is a linear search, so when the list holds duplicates the first matching text wins. The
// index returned is the position in texts.
tl::expected<std::size_t, EnumJsonError> variant_named(std::string_view name,
                                                       std::span<const std::string_view> texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == name) return i;
  }
  return fail("unknown variant " + backticked(name) + ", expected " + expected_texts(texts));
}

// The binary subtype that marks a number kept as written.
constexpr std::uint8_t kWrittenNumber = 0x4e;

}  // namespace

// The text's bytes are stored unchanged. written_number_text recovers them only from a binary
// value that carries this subtype.
nlohmann::json written_number(std::string_view text) {
  return nlohmann::json::binary(nlohmann::json::binary_t::container_type(text.begin(), text.end()),
                                kWrittenNumber);
}

std::optional<std::string_view> written_number_text(const nlohmann::json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWrittenNumber) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Any '.', 'e' or 'E' makes the text floating point: "42" is an integer, while "4.2" and "4e2" are
// not.
bool is_integer_literal(std::string_view written) {
  return written.find_first_of(".eE") == std::string_view::npos;
}

std::string describe(const nlohmann::json& value) {
  if (const auto written = written_number_text(value)) {
    return (is_integer_literal(*written) ? "integer " : "floating point ") + backticked(*written);
  }
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean " + backticked(value.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer " + backticked(value.dump());
    case nlohmann::json::value_t::number_float:
      return "floating point " + backticked(value.dump());
    case nlohmann::json::value_t::string:
      return "string " + manifest::json::compact(value);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

tl::expected<std::size_t, EnumJsonError> read_variant(const nlohmann::json& value,
                                                      std::span<const std::string_view> texts,
                                                      UnitObjects unit_objects) {
  if (value.is_string()) return variant_named(value.get_ref<const std::string&>(), texts);
  // For example, {"beta": null} yields the index of beta. {"beta": 1} fails with invalid type:
  // integer `1`, expected unit variant. An unknown key reports the unknown variant error instead.
  if (unit_objects == UnitObjects::Accepted && value.is_object() && value.size() == 1) {
    const auto member = value.begin();
    auto index = variant_named(member.key(), texts);
    if (index && !member.value().is_null()) {
      return fail("invalid type: " + describe(member.value()) + ", expected unit variant");
    }
    return index;
  }
  return fail("invalid type: " + describe(value) + ", expected variant identifier " +
              expected_texts(texts));
}

tl::expected<std::size_t, EnumJsonError> read_variant_text(std::string_view json_text,
                                                           std::span<const std::string_view> texts,
                                                           UnitObjects unit_objects) {
  namespace json = manifest::json;
  const auto nul = json::nul_outside_strings(json_text);
  // The parser takes a NUL for the end of the text; a fault before it stays
  // the one reported.
  const auto refuse_nul = [&] {
    return fail(std::string(json::kNulOutsideString) + " at " + json::line_column(json_text, *nul));
  };
  try {
    auto value = nlohmann::json::parse(json_text);
    // Even when the parse succeeds, a NUL outside strings means the whole text is refused.
    if (nul) return refuse_nul();
    return read_variant(value, texts, unit_objects);
  } catch (const nlohmann::json::parse_error& error) {
    // A parse error lying beyond the NUL is reported as the NUL. An error at or before it keeps
    // the parser's own message.
    if (nul && error.byte > *nul) return refuse_nul();
    return fail(error.what());
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

}  // namespace dunverra_core::enum_json
