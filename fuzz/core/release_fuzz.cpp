// The release reader on arbitrary JSON: no crash, no sanitizer report, and
// what it accepts keeps the documented invariants.
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/manifest/rules.hpp"
#include "manifest_fuzz.hpp"

using manifest_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dunverra_core;
  const auto release =
      manifest_fuzz::read_document(data, size, manifest::release::release_manifest_from_value);
  // A document the reader rejects is not a failure; only an accepted release is held to the checks
  // below.
  if (!release) return 0;
  require(manifest::rules::is_product_id(release->product_id));
  require(manifest::rules::is_utc_timestamp(release->published_at));
  // Printing the version and parsing it back must give an equal version, so the parser and printer
  // agree on every accepted value.
  require(version::parse_version(release->version.to_string()).value() == release->version);
  require(!release->artifacts.empty() && release->artifacts.size() <= 64);
  for (const auto& artifact : release->artifacts) {
    require(artifact.size_bytes >= 1 && artifact.size_bytes <= 9007199254740991ull);
    // A universal artifact is allowed only for macOS.
    require(artifact.arch != target::Arch::universal || artifact.os == target::Os::macos);
  }
  return 0;
}
