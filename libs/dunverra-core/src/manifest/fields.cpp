/*
 * Typed readers built on the json helpers. Each one fetches a member by key, then converts it or
 * checks its range. A member that is missing or not a string keeps the json helper's error. A
 * failed conversion becomes invalid_value at the member's pointer.
 */
#include "manifest/fields.hpp"

namespace dunverra_core::manifest::fields {

json::Result<version::Version> semantic_version(const json::Object& object, std::string_view path,
                                                std::string_view key) {
  const auto text = json::string(object, path, key);
  if (!text) return tl::unexpected(text.error());
  auto parsed = version::parse_version(*text);
  if (!parsed) {
    // The version parser's own error text becomes the message; this call adds only the pointer and
    // the code.
    return tl::unexpected(
        json::err(ErrorCode::invalid_value, json::child(path, key), parsed.error().to_string()));
  }
  return std::move(*parsed);
}

json::Result<hash::Sha256Digest> sha256(const json::Object& object, std::string_view path,
                                        std::string_view key) {
  const auto text = json::string(object, path, key);
  if (!text) return tl::unexpected(text.error());
  // An empty optional from from_hex means rejection. The message then starts with the key, e.g.
  // "sha256 must be 64 ...".
  if (const auto digest = hash::Sha256Digest::from_hex(*text)) return *digest;
  return tl::unexpected(
      json::err(ErrorCode::invalid_value, json::child(path, key),
                std::string(key) + " must be 64 lowercase hexadecimal characters"));
}

json::Result<std::string> timestamp_text(const json::Object& object, std::string_view path,
                                         std::string_view key) {
  // The timestamp is parsed only to validate it, and only its text is kept. map leaves an error
  // result untouched.
  return json::timestamp(object, path, key).map([](const time::UtcTimestamp& t) {
    return t.text();
  });
}

json::Result<std::uint64_t> size_bytes(const json::Object& object, std::string_view path) {
  // This is the largest integer a double holds exactly, the same bound whole_number applies to
  // floating values.
  constexpr std::uint64_t kMaxSizeBytes = 9007199254740991;  // 2^53 - 1
  return json::integer_in_range(object, path, "size_bytes", 1, kMaxSizeBytes);
}

}  // namespace dunverra_core::manifest::fields
