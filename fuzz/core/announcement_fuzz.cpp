// The announcement reader on any JSON: no fault, errors at real places, and an
// accepted announcement keeps its rules.
#include "dunverra/core/manifest/announcement.hpp"
#include "dunverra/core/manifest/rules.hpp"
#include "dunverra/core/rich_text.hpp"
#include "manifest_fuzz.hpp"

using namespace dunverra_core::manifest::announcement;
namespace rules = dunverra_core::manifest::rules;
using manifest_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto announcement = manifest_fuzz::read_document(data, size, announcement_from_value);
  // Input that is not JSON, or that the reader rejects, ends here; read_document has already
  // checked that a rejection names a place in the document.
  if (!announcement) return 0;
  require(rules::is_product_id(announcement->announcement_id));
  require(announcement->priority <= 100);
  // An announcement aimed at product owners must name its product; any other audience may leave
  // product_id empty.
  require(announcement->audience != Audience::product_owners || announcement->product_id);
  require(!dunverra_core::rich_text::check_rich_text(announcement->body, 4000));
  if (announcement->link) {
    // Only an external link target carries a URL to check; any other kind of target passes without
    // one.
    if (const auto* external = std::get_if<ExternalLink>(&announcement->link->target)) {
      require(rules::is_allowlisted_url(external->url));
    }
  }
  return 0;
}
