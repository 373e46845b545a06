// The JSON form of the command contract: a compact writer for answer records
// and the value rules with which request records are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <vector>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/manifest/json.hpp"

namespace dunverra_ipc::json {

// ---- writing -------------------------------------------------------------

// Compact JSON text: no whitespace; in strings only '"', '\' and U+0000 to
// U+001F are escaped, everything else is written as is. Text that is not
// valid UTF-8 (a path, say) is converted lossily, each byte of an ill-formed
// sequence becoming U+FFFD, so the output is always valid UTF-8.
class JsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void null();
  // Text that already is one compact JSON value.
  void raw(std::string_view json_text);

  template <class T>
  void member(std::string_view name, const T& value);

  const std::string& text() const { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  bool need_comma_ = false;
};

inline void write_json(JsonWriter& w, std::string_view text) {
  w.string(text);
}
// Without this a literal would convert to bool before it converts to a string.
inline void write_json(JsonWriter& w, const char* text) {
  w.string(text);
}
inline void write_json(JsonWriter& w, const std::string& text) {
  w.string(text);
}
inline void write_json(JsonWriter& w, bool value) {
  w.boolean(value);
}
inline void write_json(JsonWriter& w, std::uint32_t value) {
  w.unsigned_integer(value);
}
inline void write_json(JsonWriter& w, std::uint64_t value) {
  w.unsigned_integer(value);
}

// Enumerations are written as their texts (dunverra_core::EnumTexts).
template <dunverra_core::TextEnum E>
void write_json(JsonWriter& w, E value) {
  w.string(dunverra_core::to_text(value));
}

template <class T>
void write_json(JsonWriter& w, const std::optional<T>& value) {
  if (value) {
    write_json(w, *value);
  } else {
    w.null();
  }
}

template <class T>
void write_json(JsonWriter& w, const std::vector<T>& items) {
  w.begin_array();
  for (const T& item : items) write_json(w, item);
  w.end_array();
}

// For a catalog value whose JSON form is its nlohmann::ordered_json
// conversion (product actions, announcement links): written in place by the
// catalog's own compact writer, which replaces text that is not UTF-8.
template <class T>
void write_through_ordered_json(JsonWriter& w, const T& value) {
  w.raw(dunverra_core::manifest::json::compact(nlohmann::ordered_json(value)));
}

template <class T>
void JsonWriter::member(std::string_view name, const T& value) {
  key(name);
  write_json(*this, value);
}

// The compact JSON text of a record, a list of records or a value.
template <class T>
std::string to_json_text(const T& value) {
  JsonWriter w;
  write_json(w, value);
  return std::move(w).take();
}

// ---- reading ---------------------------------------------------------------

// One JSON value that fills `text`, read as the request readers need it:
// numbers that only a double could hold are kept as written
// (dunverra_core::enum_json::written_number), and of duplicate keys the last
// is kept. Nothing when `text` is not one JSON value and white space, when it
// starts with a byte-order mark, or when it has a NUL byte outside a string.
std::optional<nlohmann::json> parse_value(std::string_view text);

using Pointer = nlohmann::json::json_pointer;

// Why a request value could not be read, and where (a JSON Pointer).
struct ReadError {
  std::string pointer;
  std::string message;
  bool operator==(const ReadError&) const = default;
};

// "<pointer>: <message>", or the message alone at the top.
std::string to_string(const ReadError& error);
inline std::ostream& operator<<(std::ostream& out, const ReadError& error) {
  return out << to_string(error);
}

template <class T>
using ReadResult = tl::expected<T, ReadError>;

ReadError wrong_type(const nlohmann::json& found, std::string_view expected, const Pointer& at);

ReadResult<std::string> read_string(const nlohmann::json& value, const Pointer& at);
ReadResult<bool> read_boolean(const nlohmann::json& value, const Pointer& at);
// An integer written without fraction or exponent, 0 to 4294967295.
ReadResult<std::uint32_t> read_u32(const nlohmann::json& value, const Pointer& at);

// A string holding one of `texts`, or an object whose one key is such a text
// and whose value is null; gives the text's index.
ReadResult<std::size_t> read_enum_index(const nlohmann::json& value,
                                        std::span<const std::string_view> texts, const Pointer& at);

template <dunverra_core::TextEnum E>
ReadResult<E> read_enum(const nlohmann::json& value, const Pointer& at) {
  return read_enum_index(value, dunverra_core::EnumTexts<E>::values, at).map([](std::size_t index) {
    return static_cast<E>(index);
  });
}

ReadError not_a_list(const nlohmann::json& found, const Pointer& at);

// Every element read in order by `element`; the first failure ends the read.
template <class T, class ReadElement>
ReadResult<std::vector<T>> read_list(const nlohmann::json& value, const Pointer& at,
                                     ReadElement element) {
  if (!value.is_array()) return tl::unexpected(not_a_list(value, at));
  std::vector<T> items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = element(value[i], at / i);
    if (!item) return tl::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace dunverra_ipc::json
