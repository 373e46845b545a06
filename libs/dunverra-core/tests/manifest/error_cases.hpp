// Table-driven tests of a manifest reader: each row changes a valid document
// and names the one error the reader must then report.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dunverra/core/manifest/json.hpp"

namespace dunverra_core::manifest::error_cases {

struct ErrorCase {
  const char* name;
  std::function<void(json::Value&)> change;
  ManifestError error;
};

template <class Read>
void expect_errors(Read read, const json::Value& valid, const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    json::Value document = valid;
    c.change(document);
    const auto result = read(document);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

inline ManifestError invalid(const char* path, const std::string& message) {
  return {path, message, ErrorCode::invalid_value};
}

inline ManifestError missing(const char* path, const std::string& message) {
  return {path, message, ErrorCode::missing_field};
}

}  // namespace dunverra_core::manifest::error_cases
