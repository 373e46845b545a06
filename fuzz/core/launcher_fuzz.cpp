// The launcher-update reader on arbitrary JSON: no crash, no sanitizer report,
// and what it accepts keeps the documented invariants.
#include "dunverra/core/manifest/launcher.hpp"
#include "dunverra/core/manifest/rules.hpp"
#include "manifest_fuzz.hpp"

using manifest_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dunverra_core;
  const auto update = manifest_fuzz::read_document(
      data, size, manifest::launcher::launcher_update_manifest_from_value);
  if (!update) return 0;
  require(manifest::rules::is_utc_timestamp(update->pub_date));
  require(!update->rollout_percent || *update->rollout_percent <= 100);
  require(!update->platforms.empty() && update->platforms.size() <= 6);
  for (std::size_t i = 0; i < update->platforms.size(); ++i) {
    // Strictly in platform order, so no platform twice.
    if (i > 0) require(update->platforms[i - 1].first < update->platforms[i].first);
    const auto& platform = update->platforms[i].second;
    require(platform.url.starts_with("https://") && platform.url.size() > 8);
    require(manifest::rules::is_base64(platform.signature));
  }
  return 0;
}
