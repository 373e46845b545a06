// The cloud record readers on arbitrary bytes: no fault and no sanitizer
// report; a snapshot they accept writes back to bytes that read as the same
// snapshot, and validates into catalog data without dropping more entries
// than it holds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dunverra/cloud/catalog.hpp"
#include "dunverra/cloud/public_api.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dunverra_cloud;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)public_api::read_me_library(bytes);
  (void)public_api::read_download_grant(bytes);
  (void)public_api::read_error_body(bytes);
  (void)public_api::read_health(bytes);

  const auto snapshot = public_api::read_snapshot(bytes);
  if (!snapshot) {
    require(!snapshot.error().message.empty());
    return 0;
  }
  std::string written;
  public_api::write_snapshot(*snapshot, written);
  const auto again = public_api::read_snapshot(written);
  require(again.has_value() && *again == *snapshot);

  const auto [catalog, dropped] = catalog::CatalogData::from_snapshot(*snapshot);
  const std::size_t entries =
      snapshot->products.size() + snapshot->releases.size() + snapshot->announcements.size();
  require(dropped + catalog.products.size() + catalog.releases.size() +
              catalog.announcements.size() ==
          entries);
  return 0;
}
