// The product reader on any JSON: no fault, errors at real places, and a
// product it accepts keeps the rules that tie its fields together.
#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/manifest/rules.hpp"
#include "dunverra/core/rich_text.hpp"
#include "manifest_fuzz.hpp"

using namespace dunverra_core::manifest::product;
namespace rules = dunverra_core::manifest::rules;
using manifest_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto product = manifest_fuzz::read_document(data, size, product_from_value);
  if (!product) return 0;
  require(rules::is_product_id(product->product_id));
  require(!product->formats.empty() && product->formats.size() <= 4);
  require((product->status == ProductStatus::scheduled) == product->publish_at.has_value());
  require((product->kind == ProductKind::bundle) == !product->bundle_items.empty());
  require(!dunverra_core::rich_text::check_rich_text(product->description, 5000));
  require(product->media.gallery.size() <= 8);
  return 0;
}
