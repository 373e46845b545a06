// The product manifest: one product of the catalog (a plug-in, a standalone
// application or a bundle of other products), validated from its JSON
// document into a Product.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/manifest/error.hpp"
#include "dunverra/core/manifest/json.hpp"
#include "dunverra/core/time.hpp"

namespace dunverra_core::manifest::product {

// Each enumeration's texts are in its EnumTexts table below; parse_text<E>
// is its parse function and the JSON writer writes the text.
enum class ProductKind { plugin, standalone, bundle };
enum class Category {
  dynamics,
  eq,
  reverb,
  delay,
  modulation,
  pitch,
  mastering,
  instrument,
  sampler,
  utility,
  restoration,
};
enum class Access { paid, free };
enum class ProductStatus { draft, scheduled, published, hidden, archived };
enum class Format { vst3, au, clap, standalone };

struct MediaItem {
  std::string reference;  // safe relative path, e.g. "media/<sha256>.webp"
  std::string alt;
  friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

struct ProductMedia {
  MediaItem icon;
  std::vector<MediaItem> gallery;
  friend bool operator==(const ProductMedia&, const ProductMedia&) = default;
};

struct Product {
  std::string product_id;
  std::string title;
  ProductKind kind;
  Category category;
  Access access;
  ProductStatus status;
  std::optional<time::UtcTimestamp> publish_at;  // exactly when scheduled
  std::optional<time::UtcTimestamp> listed_at;
  std::string summary;
  std::string description;  // rich-text source, as written
  std::vector<Format> formats;
  std::vector<std::string> requirements;
  std::vector<std::string> tags;
  ProductMedia media;
  std::optional<std::string> site_product_slug;
  std::optional<std::string> site_url;
  std::vector<std::string> bundle_items;  // exactly when a bundle
  friend bool operator==(const Product&, const Product&) = default;
};

// The Product, or the first problem of the document.
tl::expected<Product, ManifestError> product_from_value(const json::Value& document);

// An object with "reference" and "alt" at `path` (announcements use it too).
tl::expected<MediaItem, ManifestError> media_item(const json::Value& value, std::string_view path);

}  // namespace dunverra_core::manifest::product

template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::product::ProductKind> {
  static constexpr std::array<std::string_view, 3> values{"plugin", "standalone", "bundle"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::product::Category> {
  static constexpr std::array<std::string_view, 11> values{
      "dynamics",  "eq",         "reverb",  "delay",   "modulation", "pitch",
      "mastering", "instrument", "sampler", "utility", "restoration"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::product::Access> {
  static constexpr std::array<std::string_view, 2> values{"paid", "free"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::product::ProductStatus> {
  static constexpr std::array<std::string_view, 5> values{"draft", "scheduled", "published",
                                                          "hidden", "archived"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::product::Format> {
  static constexpr std::array<std::string_view, 4> values{"vst3", "au", "clap", "standalone"};
};
