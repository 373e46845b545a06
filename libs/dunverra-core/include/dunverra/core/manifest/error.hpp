// The one error of every catalog document reader: where (a JSON Pointer into
// the document), what (a fixed English sentence) and which kind of problem.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>

#include "dunverra/core/enum_text.hpp"

namespace dunverra_core::manifest {

enum class ErrorCode {
  invalid_json,
  unsupported_schema_version,
  missing_field,
  unknown_field,
  unknown_install_method,
  unsafe_reference,
  unsafe_markup,
  disallowed_link,
  invalid_value,
};

struct ManifestError {
  std::string path;  // RFC 6901 pointer; empty for the document itself
  std::string message;
  ErrorCode code;

  bool operator==(const ManifestError&) const = default;
};

// For example: missing_field at "/media/icon": missing required field "icon"
std::string to_string(const ManifestError& error);
std::ostream& operator<<(std::ostream& out, const ManifestError& error);

}  // namespace dunverra_core::manifest

template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::ErrorCode> {
  static constexpr std::array<std::string_view, 9> values{
      "invalid_json",           "unsupported_schema_version", "missing_field", "unknown_field",
      "unknown_install_method", "unsafe_reference",           "unsafe_markup", "disallowed_link",
      "invalid_value"};
};
