// Strict reading of JSON documents (the cloud's answers and files, the
// backend's embedded demo files): one parse that refuses duplicate keys, a
// byte-order mark, deep nesting and trailing bytes, then typed readers over
// closed objects. Every failure is a types::JsonError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "dunverra/cloud/types.hpp"
#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/manifest/json.hpp"

namespace dunverra_cloud::json_read {

using nlohmann::json;
using types::JsonError;

template <class T>
using Result = tl::expected<T, JsonError>;

// Nesting of arrays and objects allowed, the outermost counting as 1.
inline constexpr std::size_t kMaxDepth = 127;

// Objects that repeat a key: JSON Pointer of the object -> the first repeated key.
using Duplicates = std::map<std::string, std::string, std::less<>>;

struct Document {
  json root;  // a repeated key keeps its last value, as generic values do
  Duplicates duplicates;
};

// One UTF-8 JSON value, then only JSON whitespace; no byte-order mark and at
// most `max_depth` levels of nesting.
Result<Document> parse_strict(std::string_view bytes, std::size_t max_depth = kMaxDepth);

// parse_strict, then a refusal of the first object (in pointer order) that
// repeated a key: for documents whose generic values must not silently keep
// the last of two, such as the catalog manifests embedded in the program.
Result<json> parse_unique(std::string_view bytes, std::size_t max_depth = kMaxDepth);

// While alive on this thread, Record::open refuses every object of
// `document` that repeated a key; generic values inside keep the last one.
class DocumentScope {
 public:
  explicit DocumentScope(const Document& document);
  ~DocumentScope();
  DocumentScope(const DocumentScope&) = delete;
  DocumentScope& operator=(const DocumentScope&) = delete;

 private:
  const Duplicates* outer_;
};

// parse_strict, then `read` of the root within a DocumentScope.
template <class ReadDocument>
auto read_document(std::string_view bytes, ReadDocument read)
    -> decltype(read(std::declval<json&>(), "")) {
  auto document = parse_strict(bytes);
  if (!document) return tl::unexpected(std::move(document.error()));
  DocumentScope scope(*document);
  return read(document->root, "");
}

// JSON Pointers: `pointer` followed by "/" and the escaped key or the index.
using dunverra_core::manifest::json::child;

tl::unexpected<JsonError> fail(std::string message, std::string_view pointer);
tl::unexpected<JsonError> type_error(const json& value, std::string_view expected,
                                     std::string_view pointer);
tl::unexpected<JsonError> invalid(const types::InvalidValue& error, std::string_view pointer);

Result<std::string> string(const json& value, std::string_view pointer);
Result<bool> boolean(const json& value, std::string_view pointer);
// A JSON integer from 0 to `maximum` (a "-0" counts as 0); `type_name` says
// what was expected ("u8", "u32", "u64").
Result<std::uint64_t> unsigned_integer(const json& value, std::string_view pointer,
                                       std::uint64_t maximum, std::string_view type_name);
// Index of the text in `texts`; a non-string "expected variant identifier".
Result<std::size_t> variant(const json& value, std::span<const std::string_view> texts,
                            std::string_view pointer);

// One of the enumeration's texts.
template <dunverra_core::TextEnum E>
Result<E> enumeration(const json& value, std::string_view pointer) {
  return variant(value, dunverra_core::EnumTexts<E>::values, pointer).map([](std::size_t index) {
    return static_cast<E>(index);
  });
}

template <class Read>
using ReadValue = typename std::invoke_result_t<Read, const json&, std::string_view>::value_type;

// Each item through `read`, stopping at the first failure.
template <class Read>
Result<std::vector<ReadValue<Read>>> list(const json& value, std::string_view pointer, Read read) {
  if (!value.is_array()) return type_error(value, "a sequence", pointer);
  std::vector<ReadValue<Read>> items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = read(value[i], child(pointer, i));
    if (!item) return tl::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

// A JSON object with a closed list of keys, read field by field.
class Record {
 public:
  // Refuses a non-object ("expected `what`") and any key not in `keys`.
  static Result<Record> open(const json& value, std::string_view pointer, std::string_view what,
                             std::initializer_list<std::string_view> keys);

  template <class Read>
  Result<ReadValue<Read>> required(std::string_view key, Read read) const {
    const json* value = find(key);
    if (value == nullptr) return fail("missing field `" + std::string(key) + "`", pointer_);
    return read(*value, child(pointer_, key));
  }

  // Absent or null: none.
  template <class Read>
  Result<std::optional<ReadValue<Read>>> optional(std::string_view key, Read read) const {
    const json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<ReadValue<Read>>();
    auto item = read(*value, child(pointer_, key));
    if (!item) return tl::unexpected(std::move(item.error()));
    return std::optional<ReadValue<Read>>(std::move(*item));
  }

  const json* find(std::string_view key) const;
  const std::string& pointer() const { return pointer_; }

 private:
  Record(const json& object, std::string pointer)
      : object_(&object), pointer_(std::move(pointer)) {}
  const json* object_;
  std::string pointer_;
};

// Readers for the common field types, in the shape Record expects.
inline Result<std::string> read_string(const json& value, std::string_view pointer) {
  return string(value, pointer);
}
inline Result<bool> read_bool(const json& value, std::string_view pointer) {
  return boolean(value, pointer);
}
template <class T>
Result<T> read_with_from_json(const json& value, std::string_view pointer) {
  return T::from_json(value, pointer);
}

}  // namespace dunverra_cloud::json_read

// Declares `name` from an expression giving a Result, or returns its error
// from the enclosing reader.
#define DUNVERRA_JSON_TRY(name, expression) \
  auto name = (expression);                 \
  if (!name) return tl::unexpected(std::move(name.error()))
