// Members that the release and launcher-update readers read alike.
#pragma once

#include <string>
#include <string_view>

#include "dunverra/core/hash.hpp"
#include "dunverra/core/manifest/json.hpp"
#include "dunverra/core/version.hpp"

namespace dunverra_core::manifest::fields {

// A string accepted by parse_version; the VersionError text otherwise.
json::Result<version::Version> semantic_version(const json::Object& object, std::string_view path,
                                                std::string_view key);

// A string of 64 lower-case hexadecimal digits.
json::Result<hash::Sha256Digest> sha256(const json::Object& object, std::string_view path,
                                        std::string_view key);

// A UTC timestamp, kept as its text.
json::Result<std::string> timestamp_text(const json::Object& object, std::string_view path,
                                         std::string_view key);

// A whole number from 1 to 2^53 - 1.
json::Result<std::uint64_t> size_bytes(const json::Object& object, std::string_view path);

}  // namespace dunverra_core::manifest::fields
