/*
 * Low-level readers turn members of a parsed nlohmann JSON object into checked C++ values, or into
 * a ManifestError with a code, a JSON Pointer path and a message. A typical reader looks up the
 * key, checks the JSON type, then applies a range, pattern or text rule. child() builds each
 * pointer from its parent, with the empty string as the root, so the readers compose into paths
 * such as /media/gallery/2. Every reader stops at its first failed check, so a call yields at most
 * one error.
 */
#include "dunverra/core/manifest/json.hpp"

#include <algorithm>
#include <cmath>

#include "dunverra/core/ascii.hpp"
#include "dunverra/core/manifest/rules.hpp"
#include "dunverra/core/rich_text.hpp"
#include "dunverra/core/utf8.hpp"

namespace dunverra_core::manifest::json {
namespace {

// check_schema_version compares the whole-number value against this, so both 1 and 1.0 pass.
constexpr std::uint64_t kSchemaVersion = 1;
constexpr double kMaxExactDouble = 9007199254740991.0;  // 2^53 - 1
// reference() counts this limit in Unicode scalar values, not in bytes.
constexpr std::size_t kMaxReferenceChars = 512;

std::string in_quotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A missing-key error points at where the key would be, e.g. path "/media" with key "icon" gives
// "/media/icon".
ManifestError missing(std::string_view path, std::string_view key) {
  return err(ErrorCode::missing_field, child(path, key),
             "missing required field " + in_quotes(key));
}

// A non-negative whole number: an integer, or a double without fraction that
// a double holds exactly.
std::optional<std::uint64_t> whole_number(const Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);  // also JSON -0
    return std::nullopt;
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // NaN and the infinities fail the first test, because their difference with trunc is NaN. E.g.
    // 3.0 gives 3, while 3.5 leaves 0.5 and is rejected. -0.0 passes d >= 0 and gives 0.
    if (d - std::trunc(d) == 0 && d >= 0 && d <= kMaxExactDouble) {
      return static_cast<std::uint64_t>(d);
    }
  }
  return std::nullopt;
}

// Requiring a letter or digit first rules out empty segments, "." and "..". The later characters
// may also be '.', '_' or '-'.
bool is_safe_segment(std::string_view segment) {
  if (segment.empty() || !ascii::is_alnum(segment.front())) return false;
  return std::all_of(segment.begin(), segment.end(),
                     [](char c) { return ascii::is_alnum(c) || c == '.' || c == '_' || c == '-'; });
}

bool is_safe_relative_path(std::string_view text) {
  // Splits the text at each '/' and checks every piece. On the last piece slash is npos, so substr
  // takes the rest. E.g. "img/a.png" passes, while "/a", "a//b" and "a/" each fail on an empty
  // segment.
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    if (!is_safe_segment(text.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

ManifestError not_a_string(std::string path) {
  return err(ErrorCode::invalid_value, std::move(path), "must be a string");
}

// Reads a string and applies a text check of the rich-text module. `path`
// makes the value's pointer, which only an error needs.
template <class Path, class Check>
Result<std::string> checked_text(const Value& value, Path path, Check check) {
  // get_ptr yields null for every non-string value, including null, numbers and containers.
  const auto* text = value.get_ptr<const Value::string_t*>();
  if (!text) return tl::unexpected(not_a_string(path()));
  // The check returns an issue only on failure. Its code and message pass through unchanged,
  // paired with this value's pointer.
  if (auto issue = check(*text)) return tl::unexpected(err(issue->code, path(), issue->message));
  return *text;
}

std::optional<rich_text::TextIssue> check_plain(std::string_view text, std::size_t max_chars) {
  return rich_text::check_common(text, max_chars, false);
}

}  // namespace

// The argument order matches ManifestError's aggregate layout: path, message, code.
ManifestError err(ErrorCode code, std::string path, std::string message) {
  return {std::move(path), std::move(message), code};
}

// Returns the byte offset of the first NUL that is outside a string literal. Inside a string, a
// backslash makes the next byte inert, so an escaped quote does not end the string. Outside
// strings, only a quote changes state.
std::optional<std::size_t> nul_outside_strings(std::string_view text) {
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '\0') return i;
      in_string = c == '"';
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = false;
    }
  }
  return std::nullopt;
}

std::string line_column(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto line_feed = before.rfind('\n');
  const std::size_t column = line_feed == std::string_view::npos ? offset + 1 : offset - line_feed;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Appends key as a JSON Pointer token. Each character is mapped once ('~' to ~0, '/' to ~1), so
// nothing is escaped twice. E.g. child("/a", "x/y~") is "/a/x~1y~0".
std::string child(std::string_view parent, std::string_view key) {
  std::string out(parent);
  out += '/';
  for (const char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Array indices need no escaping: child("/formats", 2) is "/formats/2".
std::string child(std::string_view parent, std::size_t index) {
  return std::string(parent) + "/" + std::to_string(index);
}

// Produces a single-line dump for use in messages. The replace handler substitutes invalid UTF-8
// instead of throwing, so echoing a bad value into an error cannot throw.
std::string compact(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Runs before any other check on a manifest. It fails on a non-object document, a missing key, or
// a value that is not the whole number 1. The message echoes the value as found, e.g. "unsupported
// schema_version "2"; this build understands 1".
Result<void> check_schema_version(const Value& document) {
  if (!document.is_object()) {
    return tl::unexpected(err(ErrorCode::invalid_value, "", "the manifest must be a JSON object"));
  }
  const auto& object = document.get_ref<const Object&>();
  const auto value = lookup(object, "", "schema_version");
  if (!value) return tl::unexpected(value.error());
  // An empty optional never equals 1, so strings, negatives and fractions fall through to the
  // error.
  if (whole_number(**value) == kSchemaVersion) return {};
  return tl::unexpected(err(ErrorCode::unsupported_schema_version, "/schema_version",
                            "unsupported schema_version " + compact(**value) +
                                "; this build understands " + std::to_string(kSchemaVersion)));
}

// Checks the object type first, then that each required key is present, then that each key is
// allowed. Missing keys are therefore reported before unknown ones, and among missing keys the
// first in required's order wins.
Result<const Object*> object(const Value& value, std::string_view path, Keys allowed,
                             Keys required) {
  if (!value.is_object()) {
    return tl::unexpected(err(ErrorCode::invalid_value, std::string(path), "must be an object"));
  }
  const auto& object = value.get_ref<const Object&>();
  for (const std::string_view key : required) {
    if (!find(object, key)) return tl::unexpected(missing(path, key));
  }
  for (const auto& [key, item] : object) {  // ascending byte order
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      return tl::unexpected(
          err(ErrorCode::unknown_field, child(path, key), "unknown field " + in_quotes(key)));
    }
  }
  return &object;
}

// The pointer points into object, so it is valid only as long as object is; null means the key is
// absent.
const Value* find(const Object& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

// Same as find, except that absence becomes a missing_field error at the key's pointer.
Result<const Value*> lookup(const Object& object, std::string_view path, std::string_view key) {
  if (const Value* value = find(object, key)) return value;
  return tl::unexpected(missing(path, key));
}

// Used for values that are not object members, such as array items, where the caller already has
// the full pointer.
Result<std::string> plain_text_at(const Value& value, std::string_view path,
                                  std::size_t max_chars) {
  return checked_text(
      value, [path] { return std::string(path); },
      [max_chars](std::string_view text) { return check_plain(text, max_chars); });
}

// A key that is present with a non-string value, null included, is invalid_value at the key's
// pointer, not missing_field.
Result<std::string> string(const Object& object, std::string_view path, std::string_view key) {
  const auto value = lookup(object, path, key);
  if (!value) return tl::unexpected(value.error());
  if (const auto* text = (*value)->get_ptr<const Value::string_t*>()) return *text;
  return tl::unexpected(not_a_string(child(path, key)));
}

Result<bool> boolean(const Object& object, std::string_view path, std::string_view key) {
  const auto value = lookup(object, path, key);
  if (!value) return tl::unexpected(value.error());
  if (const auto* flag = (*value)->get_ptr<const Value::boolean_t*>()) return *flag;
  return tl::unexpected(err(ErrorCode::invalid_value, child(path, key), "must be a boolean"));
}

// Both bounds are inclusive: with 1 and 4, arrays of 1 to 4 items pass, while [] and a five-item
// array fail with the same message.
Result<const Array*> array(const Object& object, std::string_view path, std::string_view key,
                           std::uint64_t minimum, std::uint64_t maximum) {
  const auto value = lookup(object, path, key);
  if (!value) return tl::unexpected(value.error());
  const auto* items = (*value)->get_ptr<const Array*>();
  if (!items)
    return tl::unexpected(err(ErrorCode::invalid_value, child(path, key), "must be an array"));
  if (items->size() < minimum || items->size() > maximum) {
    return tl::unexpected(err(ErrorCode::invalid_value, child(path, key),
                              "must contain between " + std::to_string(minimum) + " and " +
                                  std::to_string(maximum) + " items"));
  }
  return items;
}

// Only whole_number values count. E.g. with bounds 1 and 2^53 - 1, the values 0, -1, 2.5 and "5"
// all fail with the same range message.
Result<std::uint64_t> integer_in_range(const Object& object, std::string_view path,
                                       std::string_view key, std::uint64_t minimum,
                                       std::uint64_t maximum) {
  const auto value = lookup(object, path, key);
  if (!value) return tl::unexpected(value.error());
  const auto number = whole_number(**value);
  if (number && *number >= minimum && *number <= maximum) return *number;
  return tl::unexpected(err(
      ErrorCode::invalid_value, child(path, key),
      "must be an integer between " + std::to_string(minimum) + " and " + std::to_string(maximum)));
}

// An error from string() is returned as is; only a string that breaks the product-id rule gets
// this message.
Result<std::string> product_id(const Object& object, std::string_view path, std::string_view key) {
  auto text = string(object, path, key);
  if (!text || rules::is_product_id(*text)) return text;
  return tl::unexpected(
      err(ErrorCode::invalid_value, child(path, key),
          std::string(key) + " must be 1-64 lowercase letters, digits or inner hyphens"));
}

// Length is checked before shape, so an empty or over-long value is invalid_value, while a wrongly
// shaped one is unsafe_reference. The shape rule then admits only ASCII letters, digits, '.', '_',
// '-' and '/'.
Result<std::string> reference(const Object& object, std::string_view path, std::string_view key) {
  auto text = string(object, path, key);
  if (!text) return text;
  const std::size_t length = utf8::scalar_count(*text);
  if (length < 1 || length > kMaxReferenceChars) {
    return tl::unexpected(
        err(ErrorCode::invalid_value, child(path, key),
            std::string(key) + " must be 1-" + std::to_string(kMaxReferenceChars) + " characters"));
  }
  if (!is_safe_relative_path(*text)) {
    return tl::unexpected(err(ErrorCode::unsafe_reference, child(path, key),
                              std::string(key) +
                                  " must be relative '/'-separated segments of [A-Za-z0-9._-] "
                                  "starting with a letter or digit"));
  }
  return text;
}

// A rejected link carries disallowed_link rather than invalid_value.
Result<std::string> allowlisted_url(const Object& object, std::string_view path,
                                    std::string_view key) {
  auto text = string(object, path, key);
  if (!text || rules::is_allowlisted_url(*text)) return text;
  return tl::unexpected(err(ErrorCode::disallowed_link, child(path, key),
                            "must be an https URL on an allowlisted host"));
}

// The pointer lambda captures by reference. checked_text calls it only inside this call, while
// path and key are still alive.
Result<std::string> plain_text(const Object& object, std::string_view path, std::string_view key,
                               std::size_t max_chars) {
  const auto value = lookup(object, path, key);
  if (!value) return tl::unexpected(value.error());
  return checked_text(
      **value, [&] { return child(path, key); },
      [max_chars](std::string_view text) { return check_plain(text, max_chars); });
}

// Same flow as plain_text, but with the rich-text check in place of the plain one.
Result<std::string> rich_text(const Object& object, std::string_view path, std::string_view key,
                              std::size_t max_chars) {
  const auto value = lookup(object, path, key);
  if (!value) return tl::unexpected(value.error());
  return checked_text(
      **value, [&] { return child(path, key); },
      [max_chars](std::string_view text) { return rich_text::check_rich_text(text, max_chars); });
}

// The lambda binds max_chars, so rich_text takes the same object, path and key arguments that
// timestamp takes below.
Result<std::optional<std::string>> optional_rich_text(const Object& object, std::string_view path,
                                                      std::string_view key, std::size_t max_chars) {
  return if_present(object, path, key,
                    [max_chars](const Object& o, std::string_view p, std::string_view k) {
                      return rich_text(o, p, k, max_chars);
                    });
}

// A parse failure is invalid_value at the key, and the message names the key.
Result<time::UtcTimestamp> timestamp(const Object& object, std::string_view path,
                                     std::string_view key) {
  const auto text = string(object, path, key);
  if (!text) return tl::unexpected(text.error());
  if (auto parsed = time::UtcTimestamp::parse(*text)) return std::move(*parsed);
  return tl::unexpected(err(ErrorCode::invalid_value, child(path, key),
                            std::string(key) + " must be an RFC 3339 UTC timestamp ending in Z"));
}

Result<std::optional<time::UtcTimestamp>> optional_timestamp(const Object& object,
                                                             std::string_view path,
                                                             std::string_view key) {
  return if_present(object, path, key, timestamp);
}

namespace detail {
// E.g. key "kind" with value "x" gives `unsupported kind "x"` at "/kind".
ManifestError unsupported(std::string_view path, std::string_view key, const Value& value) {
  return err(ErrorCode::invalid_value, child(path, key),
             "unsupported " + std::string(key) + " " + compact(value));
}
}  // namespace detail

}  // namespace dunverra_core::manifest::json
