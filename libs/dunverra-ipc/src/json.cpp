#include "dunverra/ipc/json.hpp"

#include <charconv>
#include <limits>

namespace dunverra_ipc::json {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence at the start of `bytes` and whether it is
// well formed; an ill-formed one reports its maximal prefix (at least 1 byte)
// so that each such prefix becomes one U+FFFD.
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};

Utf8Sequence utf8_sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {1, true};
  std::size_t continuation = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    continuation = 2, low = 0xA0;
  } else if (lead == 0xED) {
    continuation = 2, high = 0x9F;  // no surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    continuation = 2;
  } else if (lead == 0xF0) {
    continuation = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3, high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= continuation; ++k) {
    if (k >= bytes.size()) return {k, false};
    const auto byte = static_cast<unsigned char>(bytes[k]);
    if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return {k, false};
  }
  return {continuation + 1, true};
}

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

// Appends `bytes` as the inside of a JSON string; with `escape` false only the
// UTF-8 repair is done.
void append_text(std::string& out, std::string_view bytes, bool escape) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = i;
    while (run < bytes.size() && is_plain_ascii(static_cast<unsigned char>(bytes[run]))) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (escape) {
        append_escaped(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence(bytes.substr(i));
    if (sequence.valid) {
      out.append(bytes.data() + i, sequence.length);
    } else {
      out += kReplacementCharacter;
    }
    i += sequence.length;
  }
}

std::string json_quoted(const nlohmann::json& string_value) {
  return string_value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ReadError error_at(const Pointer& at, std::string message) {
  return {at.to_string(), std::move(message)};
}

ReadError out_of_u32_range(const nlohmann::json& found, const Pointer& at) {
  return error_at(at, "invalid value: " + describe(found) +
                          ", expected an unsigned 32-bit integer (0 to 4294967295)");
}

ReadError unknown_name(const std::string& found, std::span<const std::string_view> names,
                       const Pointer& at) {
  std::string message = "unknown variant " + json_quoted(found) + ", expected ";
  message += names.size() == 1 ? "\"" : "one of \"";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) message += "\", \"";
    message += names[i];
  }
  message += '"';
  return error_at(at, std::move(message));
}

std::optional<std::size_t> index_of(std::string_view text,
                                    std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  return std::nullopt;
}

}  // namespace

void JsonWriter::before_value() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  need_comma_ = false;
}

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

void JsonWriter::key(std::string_view name) {
  before_value();
  out_ += '"';
  append_text(out_, name, true);
  out_ += "\":";
  need_comma_ = false;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  out_ += '"';
  append_text(out_, text, true);
  out_ += '"';
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_text(out, bytes, false);
  return out;
}

std::string to_string(const ReadError& error) {
  return error.pointer.empty() ? error.message : error.pointer + ": " + error.message;
}

std::string describe(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return value.get<bool>() ? "boolean true" : "boolean false";
    case Type::number_integer:
    case Type::number_unsigned:
      return "integer " + value.dump();
    case Type::number_float:
      return "floating point " + value.dump();
    case Type::string:
      return "string " + json_quoted(value);
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    default:
      return "value";
  }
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
  return tl::unexpected(wrong_type(value, "an unsigned 32-bit integer", at));
}

ReadResult<std::size_t> read_enum_index(const nlohmann::json& value,
                                        std::span<const std::string_view> names,
                                        const Pointer& at) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (auto index = index_of(text, names)) return *index;
    return tl::unexpected(unknown_name(text, names, at));
  }
  if (value.is_object()) {
    if (value.size() != 1) {
      return tl::unexpected(error_at(at, "invalid value: map with " + std::to_string(value.size()) +
                                             " keys, expected a map with a single key"));
    }
    const auto member = value.begin();
    auto index = index_of(member.key(), names);
    if (!index) return tl::unexpected(unknown_name(member.key(), names, at));
    if (!member.value().is_null()) {
      return tl::unexpected(wrong_type(member.value(), "null", at / member.key()));
    }
    return *index;
  }
  return tl::unexpected(wrong_type(value, "a variant name", at));
}

}  // namespace dunverra_ipc::json
