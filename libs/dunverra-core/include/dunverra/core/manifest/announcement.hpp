// The announcement manifest: one message of the maker to the launcher's users
// (news, a new product, an update or a maintenance notice), validated from its
// JSON document into an Announcement.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/manifest/error.hpp"
#include "dunverra/core/manifest/json.hpp"
#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/time.hpp"

namespace dunverra_core::manifest::announcement {

// Texts in the EnumTexts tables below; parse_text<E> is each parse function.
enum class AnnouncementKind { news, new_product, update, maintenance };
enum class AnnouncementStatus { draft, published, withdrawn };
enum class Language { it, en };
enum class Audience { all, product_owners, beta_channel };

// A link to a product of the catalog, or to a page on the maker's sites.
struct ProductLink {
  std::string product_id;
  friend bool operator==(const ProductLink&, const ProductLink&) = default;
};
struct ExternalLink {
  std::string url;  // allow-listed
  friend bool operator==(const ExternalLink&, const ExternalLink&) = default;
};
struct AnnouncementLink {
  std::variant<ProductLink, ExternalLink> target;
  friend bool operator==(const AnnouncementLink&, const AnnouncementLink&) = default;
};

struct Announcement {
  std::string announcement_id;
  AnnouncementKind kind;
  AnnouncementStatus status;
  Language language;
  Audience audience;
  std::string title;
  std::string body;                       // rich-text source, as written
  std::optional<std::string> product_id;  // always present for product owners
  std::optional<AnnouncementLink> link;
  std::optional<product::MediaItem> image;
  bool featured;
  std::uint8_t priority;  // 0 to 100
  time::UtcTimestamp starts_at;
  std::optional<time::UtcTimestamp> ends_at;  // absent: open-ended
  friend bool operator==(const Announcement&, const Announcement&) = default;
};

// The Announcement, or the first problem of the document.
tl::expected<Announcement, ManifestError> announcement_from_value(const json::Value& document);

// The value of the "link" key, always at the pointer "/link".
tl::expected<AnnouncementLink, ManifestError> link(const json::Value& value);

// {"kind":"product","product_id":...} or {"kind":"external","url":...}.
void to_json(nlohmann::ordered_json& json, const AnnouncementLink& link);

}  // namespace dunverra_core::manifest::announcement

template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::announcement::AnnouncementKind> {
  static constexpr std::array<std::string_view, 4> values{"news", "new_product", "update",
                                                          "maintenance"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::announcement::AnnouncementStatus> {
  static constexpr std::array<std::string_view, 3> values{"draft", "published", "withdrawn"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::announcement::Language> {
  static constexpr std::array<std::string_view, 2> values{"it", "en"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::manifest::announcement::Audience> {
  static constexpr std::array<std::string_view, 3> values{"all", "product_owners", "beta_channel"};
};
