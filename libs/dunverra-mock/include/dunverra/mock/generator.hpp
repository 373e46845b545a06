// The synthetic catalog of the large-catalog development switch: products and
// releases drawn from a seeded SplitMix64 generator, built as manifest
// documents and read by the catalog's own readers, so that they are records of
// the same kind as a real catalog's. The same count and seed always give the
// same documents, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/manifest/release.hpp"

namespace dunverra_mock::generator {

// "DUNVERRA" read as a big-endian 64-bit word: the seed the backend uses.
inline constexpr std::uint64_t BACKEND_SEED = 0x44554E5645525241ULL;

// The published SplitMix64: one 64-bit word of state, advanced once per draw.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();

 private:
  std::uint64_t state_;
};

// Products in number order; releases grouped by product in product order.
struct GeneratedCatalog {
  std::vector<dunverra_core::manifest::product::Product> products;
  std::vector<dunverra_core::manifest::release::ReleaseManifest> releases;
};

// One generated product's documents before they are read.
struct ProductDocuments {
  std::string product_id;
  nlohmann::json product;
  std::vector<nlohmann::json> releases;  // none for a bundle
};

enum class GeneratorError {
  // A drawn bundle needs more distinct items (two or three) than the other
  // products of the count can give; choosing them would never end.
  too_few_products,
};
std::string_view to_string(GeneratorError error);

// The documents of `count` products drawn from `seed`.
tl::expected<std::vector<ProductDocuments>, GeneratorError> generate_documents(std::size_t count,
                                                                               std::uint64_t seed);

// Every document read in order, a product's releases after the product. A
// refused document stops the program ("generated product <position>: ..." or
// "generated release of <id>: ..."): generated documents must always pass.
GeneratedCatalog read_documents(const std::vector<ProductDocuments>& documents);

// The records of read_documents(generate_documents(count, seed)); each
// product's documents are read as soon as they are drawn.
tl::expected<GeneratedCatalog, GeneratorError> generate_catalog(std::size_t count,
                                                                std::uint64_t seed);

// The text of 2024-11-01T09:00:00Z plus `days` whole days, without fraction.
std::string timestamp(std::uint64_t days);

}  // namespace dunverra_mock::generator
