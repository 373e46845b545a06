// Shared checks of the manifest reader fuzzers: any bytes that parse as JSON
// go through a reader, which must either succeed or name, with a well-formed
// JSON Pointer, a place whose parent exists in the document.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "dunverra/core/manifest/error.hpp"

namespace manifest_fuzz {

inline void require(bool condition) {
  if (!condition) std::abort();
}

inline void check_error(const nlohmann::json& document,
                        const dunverra_core::manifest::ManifestError& error) {
  require(!error.message.empty());
  if (error.path.empty()) return;
  require(error.path.front() == '/');
  const std::string parent = error.path.substr(0, error.path.rfind('/'));
  try {
    require(document.contains(nlohmann::json::json_pointer(parent)));
  } catch (const nlohmann::json::exception&) {
    require(false);  // not a well-formed pointer
  }
}

// Runs `read` on the document the bytes hold; returns its result when the
// bytes are JSON and the read succeeded.
template <class Read>
auto read_document(const std::uint8_t* data, std::size_t size, Read read)
    -> decltype(read(nlohmann::json())) {
  const auto document = nlohmann::json::parse(data, data + size, nullptr, false);
  if (document.is_discarded()) return tl::unexpected(dunverra_core::manifest::ManifestError{});
  auto result = read(document);
  if (!result) check_error(document, result.error());
  return result;
}

}  // namespace manifest_fuzz
