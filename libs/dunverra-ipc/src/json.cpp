/*
 * Writes compact JSON text by hand and reads typed values out of parsed JSON with located error
 * messages. JsonWriter keeps one flag, need_comma_, which every value writer checks before it
 * writes, and which opening a container or writing a key clears, so members and elements come out
 * comma-separated without the caller tracking position. Strings pass through append_text, which
 * copies plain ASCII runs and escapes or re-encodes everything else. The readers check the JSON
 * type first and report a refusal as a pointer plus a message built with describe().
 */
#include "dunverra/ipc/json.hpp"

#include <charconv>
#include <limits>

#include "dunverra/core/enum_json.hpp"
#include "dunverra/core/utf8.hpp"

namespace dunverra_ipc::json {
namespace {

using dunverra_core::enum_json::describe;

// Plain means printable ASCII that needs no escape: bytes below 0x20 are control characters, and
// 0x80 and up begin multi-byte sequences.
bool is_plain_ascii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0f]};
  out.append(escape, sizeof escape);
}

// Scalars at or above 0x80 are written back as UTF-8 rather than escaped.
void append_scalar(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    const auto c = static_cast<unsigned char>(scalar);
    if (is_plain_ascii(c)) {
      out += static_cast<char>(c);
    } else {
      append_escaped(out, c);
    }
  } else {
    dunverra_core::utf8::append(out, scalar);
  }
}

// Appends `bytes` as the inside of a JSON string. Runs of plain ASCII are
// copied as they stand; every other scalar is decoded in place, which turns
// each byte of an ill-formed sequence into U+FFFD.
void append_text(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = i;
    while (run < bytes.size() && is_plain_ascii(static_cast<unsigned char>(bytes[run]))) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    // A text that ends in a plain run stops here, so decode_at is only called with i inside the
    // text.
    if (i == bytes.size()) return;
    const auto decoded = dunverra_core::utf8::decode_at(bytes, i);
    append_scalar(out, decoded.scalar);
    i += decoded.length;
  }
}

ReadError error_at(const Pointer& at, std::string message) {
  return {at.to_string(), std::move(message)};
}

// Shared by out-of-range integers and by integer literals too long for 64 bits; the message names
// the accepted range.
ReadError out_of_u32_range(const nlohmann::json& found, const Pointer& at) {
  return error_at(at, "invalid value: " + describe(found) +
                          ", expected an unsigned 32-bit integer (0 to 4294967295)");
}

}  // namespace

// need_comma_ is false right after a container opens or a key is written, so the first element, or
// the value after a key, gets no comma.
void JsonWriter::before_value() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

// The object itself counts as a value and takes a comma if one is due; clearing the flag
// afterwards keeps the first member from getting one.
void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  need_comma_ = false;
}

// Setting the flag makes whatever follows the closed container at the outer level come after a
// comma.
void JsonWriter::end_object() {
  out_ += '}';
  need_comma_ = true;
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  need_comma_ = false;
}

void JsonWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
}

// Trace: begin_object, key("a"), boolean(true), key("b"), null(), end_object gives
// {"a":true,"b":null}.
void JsonWriter::key(std::string_view name) {
  before_value();
  out_ += '"';
  append_text(out_, name);
  out_ += "\":";
  need_comma_ = false;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  out_ += '"';
  append_text(out_, text);
  out_ += '"';
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  // 24 characters hold the 20 digits of the largest 64-bit value, so to_chars always has room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

// The text is appended unchecked, so the caller must pass exactly one complete JSON value.
void JsonWriter::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
}

// An empty pointer leaves the message standing alone, with no location prefix.
std::string to_string(const ReadError& error) {
  return error.pointer.empty() ? error.message : error.pointer + ": " + error.message;
}

ReadError wrong_type(const nlohmann::json& found, std::string_view expected, const Pointer& at) {
  return error_at(at, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

ReadError not_a_list(const nlohmann::json& found, const Pointer& at) {
  return wrong_type(found, "a sequence", at);
}

ReadResult<std::string> read_string(const nlohmann::json& value, const Pointer& at) {
  if (!value.is_string()) return tl::unexpected(wrong_type(value, "a string", at));
  return value.get<std::string>();
}

ReadResult<bool> read_boolean(const nlohmann::json& value, const Pointer& at) {
  if (!value.is_boolean()) return tl::unexpected(wrong_type(value, "a boolean", at));
  return value.get<bool>();
}

// Unsigned numbers above 4294967295 and negative signed ones are out of range. Anything else
// written as an integer literal, such as one too long for 64 bits, is also out of range, while
// fractions, exponents and non-numbers are the wrong type. For example, 5000000000 is out of range
// and 1.5 is the wrong type.
ReadResult<std::uint32_t> read_u32(const nlohmann::json& value, const Pointer& at) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > kMax) return tl::unexpected(out_of_u32_range(value, at));
    return static_cast<std::uint32_t>(number);
  }
  if (value.is_number_integer()) {
    // Negative numbers, and -0, which reads as 0.
    const auto number = value.get<std::int64_t>();
    if (number < 0 || static_cast<std::uint64_t>(number) > kMax) {
      return tl::unexpected(out_of_u32_range(value, at));
    }
    return static_cast<std::uint32_t>(number);
  }
  // Judged by how it was written: an integer too long for 64 bits is out of
  // range, a number with a fraction or an exponent is no integer at all.
  if (const auto written = dunverra_core::enum_json::written_number_text(value);
      written && dunverra_core::enum_json::is_integer_literal(*written)) {
    return tl::unexpected(out_of_u32_range(value, at));
  }
  return tl::unexpected(wrong_type(value, "an unsigned 32-bit integer", at));
}

ReadResult<std::size_t> read_enum_index(const nlohmann::json& value,
                                        std::span<const std::string_view> texts,
                                        const Pointer& at) {
  // An object is refused here, with its key count, unless it has exactly one key; for example, {}
  // reports a map with 0 keys.
  if (value.is_object() && value.size() != 1) {
    return tl::unexpected(error_at(at, "invalid value: map with " + std::to_string(value.size()) +
                                           " keys, expected a map with a single key"));
  }
  // The result is the matching position in texts, which callers turn back into an enumerator by
  // that order.
  auto index = dunverra_core::enum_json::read_variant(
      value, texts, dunverra_core::enum_json::UnitObjects::Accepted);
  if (!index) return tl::unexpected(error_at(at, std::move(index.error().message)));
  return *index;
}

}  // namespace dunverra_ipc::json
