// The toolkit of every catalog document reader: typed accessors that look a
// key up in an already parsed JSON object, test its value and, on failure,
// build the one ManifestError of the document at the value's JSON Pointer.
//
// Keyed accessors take the object (as accepted by `object`), the pointer of
// that object and the key; an absent key fails with missing_field, a present
// null is a value like any other and fails the type test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <vector>

#include "dunverra/core/manifest/error.hpp"
#include "dunverra/core/time.hpp"

namespace dunverra_core::manifest::json {

using Value = nlohmann::json;
using Object = Value::object_t;
using Array = Value::array_t;
using Keys = std::span<const std::string_view>;
template <class T>
using Result = tl::expected<T, ManifestError>;

// --- Building errors and pointers ---------------------------------------------
ManifestError err(ErrorCode code, std::string path, std::string message);
// parent + "/" + key with "~" escaped to "~0", then "/" to "~1".
std::string child(std::string_view parent, std::string_view key);
std::string child(std::string_view parent, std::size_t index);
// Compact JSON text of a value, as messages quote it (a string keeps its
// quotes). Never throws: text that is not UTF-8 is written with U+FFFD.
std::string compact(const Value& value);
// The same for records written in their declared member order.
std::string compact(const nlohmann::ordered_json& value);

// --- JSON text -------------------------------------------------------------------
// The parser takes a NUL byte for the end of the text, so that a valid value
// followed by NUL and anything would be accepted: every reader of JSON text
// refuses a NUL outside a string itself, with this message and its position.
// (A NUL inside a string is an unescaped control character, which the parser
// refuses.)
inline constexpr std::string_view kNulOutsideString = "a NUL byte is not allowed outside a string";
// The offset of the first NUL byte of `text` outside a string.
std::optional<std::size_t> nul_outside_strings(std::string_view text);
// "line L, column C" of the byte at `offset` (both counted from 1).
std::string line_column(std::string_view text, std::size_t offset);

// --- Documents and objects ----------------------------------------------------
// The document is an object whose "schema_version" is 1 (1.0 too).
Result<void> check_schema_version(const Value& document);
// An object with every required key (reported in list order) and no key
// outside `allowed` (reported in byte order); the error of a non-object is at
// `path` itself.
Result<const Object*> object(const Value& value, std::string_view path, Keys allowed,
                             Keys required);
// The value of a key, or nullptr when the key is absent.
const Value* find(const Object& object, std::string_view key);
// The value of a key, or missing_field at the key's pointer.
Result<const Value*> lookup(const Object& object, std::string_view path, std::string_view key);

// --- Keyed accessors ----------------------------------------------------------
Result<std::string> string(const Object& object, std::string_view path, std::string_view key);
Result<bool> boolean(const Object& object, std::string_view path, std::string_view key);
Result<const Array*> array(const Object& object, std::string_view path, std::string_view key,
                           std::uint64_t minimum, std::uint64_t maximum);
// A whole number (5.0 and 1e2 included) in [minimum, maximum].
Result<std::uint64_t> integer_in_range(const Object& object, std::string_view path,
                                       std::string_view key, std::uint64_t minimum,
                                       std::uint64_t maximum);
// A string that `parse` (text -> optional variant) recognises.
template <class Parse>
auto enum_value(const Object& object, std::string_view path, std::string_view key, Parse parse)
    -> Result<typename std::invoke_result_t<Parse, std::string_view>::value_type>;
Result<std::string> product_id(const Object& object, std::string_view path, std::string_view key);
// A safe relative path of 1-512 characters.
Result<std::string> reference(const Object& object, std::string_view path, std::string_view key);
Result<std::string> allowlisted_url(const Object& object, std::string_view path,
                                    std::string_view key);
// Single-line text of at most `max_chars` characters.
Result<std::string> plain_text(const Object& object, std::string_view path, std::string_view key,
                               std::size_t max_chars);
// Mark-up of at most `max_chars` characters whose links are allow-listed.
Result<std::string> rich_text(const Object& object, std::string_view path, std::string_view key,
                              std::size_t max_chars);
Result<std::optional<std::string>> optional_rich_text(const Object& object, std::string_view path,
                                                      std::string_view key, std::size_t max_chars);
// An RFC 3339 UTC text ending in "Z"; the timestamp keeps the text.
Result<time::UtcTimestamp> timestamp(const Object& object, std::string_view path,
                                     std::string_view key);
Result<std::optional<time::UtcTimestamp>> optional_timestamp(const Object& object,
                                                             std::string_view path,
                                                             std::string_view key);
// Absent key: nothing; present key: exactly `read(object, path, key)`.
template <class Read>
auto if_present(const Object& object, std::string_view path, std::string_view key, Read read)
    -> Result<std::optional<typename std::invoke_result_t<Read, const Object&, std::string_view,
                                                          std::string_view>::value_type>>;
// No item equals an earlier one; the error is at the list's pointer.
template <class T>
Result<void> unique(const std::vector<T>& items, std::string_view path, std::string_view key);

// --- The plain-text test on a value at its own pointer (list items) -----------
Result<std::string> plain_text_at(const Value& value, std::string_view path, std::size_t max_chars);

// --- Template definitions -----------------------------------------------------
namespace detail {
ManifestError unsupported(std::string_view path, std::string_view key, const Value& value);
}

template <class Parse>
auto enum_value(const Object& object, std::string_view path, std::string_view key, Parse parse)
    -> Result<typename std::invoke_result_t<Parse, std::string_view>::value_type> {
  const auto value = lookup(object, path, key);
  if (!value) return tl::unexpected(value.error());
  if (const auto* text = (*value)->get_ptr<const Value::string_t*>()) {
    if (auto parsed = parse(std::string_view(*text))) return *parsed;
  }
  return tl::unexpected(detail::unsupported(path, key, **value));
}

template <class Read>
auto if_present(const Object& object, std::string_view path, std::string_view key, Read read)
    -> Result<std::optional<typename std::invoke_result_t<Read, const Object&, std::string_view,
                                                          std::string_view>::value_type>> {
  using T = typename std::invoke_result_t<Read, const Object&, std::string_view,
                                          std::string_view>::value_type;
  if (!find(object, key)) return std::optional<T>();
  auto value = read(object, path, key);
  if (!value) return tl::unexpected(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

template <class T>
Result<void> unique(const std::vector<T>& items, std::string_view path, std::string_view key) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (items[i] == items[j]) {
        return tl::unexpected(
            err(ErrorCode::invalid_value, child(path, key), "items must be unique"));
      }
    }
  }
  return {};
}

}  // namespace dunverra_core::manifest::json
