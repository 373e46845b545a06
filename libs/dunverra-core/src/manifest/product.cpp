/*
 * Reads a product manifest from a parsed JSON value into a Product. product_from_value checks
 * schema_version and the top-level keys, then reads each field in a fixed order through the json
 * helpers and the local readers, stopping at the first error. Only after every field has been read
 * does check_cross_rules test how status relates to publish_at and kind to bundle_items. Any field
 * error is therefore reported before a cross-rule one. media_item is public and also reads the
 * icon and each gallery entry.
 */
#include "dunverra/core/manifest/product.hpp"

#include "dunverra/core/manifest/rules.hpp"

namespace dunverra_core::manifest::product {
namespace {

using json::Object;
using json::Value;
using tl::unexpected;

// The keys not listed in kRequiredProductKeys are optional: publish_at, listed_at, requirements,
// tags, site_product_slug, site_url and bundle_items.
constexpr std::array<std::string_view, 18> kProductKeys{
    "schema_version", "product_id",  "title",       "kind",
    "category",       "access",      "status",      "publish_at",
    "listed_at",      "summary",     "description", "formats",
    "requirements",   "tags",        "media",       "site_product_slug",
    "site_url",       "bundle_items"};
constexpr std::array<std::string_view, 11> kRequiredProductKeys{
    "schema_version", "product_id", "title",       "kind",    "category", "access",
    "status",         "summary",    "description", "formats", "media"};
// Both lists serve as allowed and as required, so media and each media item need exactly these
// keys.
constexpr std::array<std::string_view, 2> kMediaKeys{"icon", "gallery"};
constexpr std::array<std::string_view, 2> kMediaItemKeys{"reference", "alt"};

constexpr std::size_t kMaxTitleChars = 80;
constexpr std::size_t kMaxSummaryChars = 160;
constexpr std::size_t kMaxDescriptionChars = 5000;
constexpr std::size_t kMaxRequirementChars = 120;
constexpr std::size_t kMaxAltChars = 160;
constexpr std::size_t kMaxTagBytes = 32;

bool is_tag(std::string_view text) {
  // Adds a 32-byte cap to the product-id rule, so a longer string that rule accepts is still
  // rejected as a tag.
  return text.size() <= kMaxTagBytes && rules::is_product_id(text);
}

// Reads an optional list whose items are strings accepted by `accepts`; any
// other item fails at its own pointer with `message`.
template <class Accepts>
json::Result<std::vector<std::string>> id_list(const Object& object, std::string_view key,
                                               std::uint64_t minimum, std::uint64_t maximum,
                                               Accepts accepts, const char* message) {
  std::vector<std::string> items;
  // An absent key gives an empty list, not an error. A present key must hold between minimum and
  // maximum items.
  if (!json::find(object, key)) return items;
  const auto array = json::array(object, "", key, minimum, maximum);
  if (!array) return unexpected(array.error());
  const std::string list_path = json::child("", key);
  for (std::size_t i = 0; i < (*array)->size(); ++i) {
    const auto* text = (**array)[i].get_ptr<const Value::string_t*>();
    // A non-string item and a rejected string both fail at the item's own pointer, e.g. "/tags/3".
    if (!text || !accepts(*text)) {
      return unexpected(json::err(ErrorCode::invalid_value, json::child(list_path, i), message));
    }
    items.push_back(*text);
  }
  // json::unique runs only after every item has passed, so a bad item is reported before a
  // repeated one.
  if (auto unique = json::unique(items, "", key); !unique) return unexpected(unique.error());
  return items;
}

json::Result<std::vector<Format>> formats(const Object& object) {
  // One to four entries, each the text of a Format. A non-string item yields nullopt and fails the
  // same way, e.g. 5 gives "unsupported format 5" at "/formats/0".
  const auto array = json::array(object, "", "formats", 1, 4);
  if (!array) return unexpected(array.error());
  std::vector<Format> formats;
  for (std::size_t i = 0; i < (*array)->size(); ++i) {
    const Value& item = (**array)[i];
    const auto* text = item.get_ptr<const Value::string_t*>();
    const auto format = text ? parse_text<Format>(*text) : std::nullopt;
    if (!format) {
      return unexpected(json::err(ErrorCode::invalid_value, json::child("/formats", i),
                                  "unsupported format " + json::compact(item)));
    }
    formats.push_back(*format);
  }
  if (auto unique = json::unique(formats, "", "formats"); !unique) {
    return unexpected(unique.error());
  }
  return formats;
}

json::Result<std::vector<std::string>> requirements(const Object& object) {
  std::vector<std::string> items;
  // Unlike formats, requirements may be absent or empty. A present list holds up to 8 plain-text
  // items, each at most 120 characters, with no json::unique check.
  if (!json::find(object, "requirements")) return items;
  const auto array = json::array(object, "", "requirements", 0, 8);
  if (!array) return unexpected(array.error());
  for (std::size_t i = 0; i < (*array)->size(); ++i) {
    auto item =
        json::plain_text_at((**array)[i], json::child("/requirements", i), kMaxRequirementChars);
    if (!item) return unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

json::Result<ProductMedia> media(const Value& value) {
  const auto object = json::object(value, "/media", kMediaKeys, kMediaKeys);
  if (!object) return unexpected(object.error());
  // find cannot return null here, because json::object above required icon.
  auto icon = media_item(*json::find(**object, "icon"), "/media/icon");
  if (!icon) return unexpected(icon.error());
  // The gallery is required but may be empty; it holds at most 8 items.
  const auto gallery = json::array(**object, "/media", "gallery", 0, 8);
  if (!gallery) return unexpected(gallery.error());
  ProductMedia result{std::move(*icon), {}};
  for (std::size_t i = 0; i < (*gallery)->size(); ++i) {
    auto item = media_item((**gallery)[i], json::child("/media/gallery", i));
    if (!item) return unexpected(item.error());
    result.gallery.push_back(std::move(*item));
  }
  return result;
}

// The rules that tie fields together, in the order they are reported.
json::Result<void> check_cross_rules(const Product& product, bool has_bundle_items) {
  // A scheduled status and publish_at must come together. Scheduled without it is missing_field;
  // any other status with it is invalid_value.
  const bool scheduled = product.status == ProductStatus::scheduled;
  if (scheduled && !product.publish_at) {
    return unexpected(
        json::err(ErrorCode::missing_field, "/publish_at", "a scheduled product needs publish_at"));
  }
  if (!scheduled && product.publish_at) {
    return unexpected(json::err(ErrorCode::invalid_value, "/publish_at",
                                "publish_at is allowed only for scheduled products"));
  }
  // The same pairing holds for the bundle kind and bundle_items. has_bundle_items comes from the
  // JSON object, because Product's bundle_items is an empty vector when the key is absent.
  const bool bundle = product.kind == ProductKind::bundle;
  if (bundle && !has_bundle_items) {
    return unexpected(json::err(ErrorCode::missing_field, "/bundle_items",
                                "a bundle lists its products in bundle_items"));
  }
  if (!bundle && has_bundle_items) {
    return unexpected(json::err(ErrorCode::invalid_value, "/bundle_items",
                                "bundle_items is allowed only for bundles"));
  }
  return {};
}

}  // namespace

// Reads one {reference, alt} object at path: reference must be a relative path of safe segments,
// and alt is plain text of at most 160 characters.
tl::expected<MediaItem, ManifestError> media_item(const Value& value, std::string_view path) {
  const auto object = json::object(value, path, kMediaItemKeys, kMediaItemKeys);
  if (!object) return unexpected(object.error());
  auto reference = json::reference(**object, path, "reference");
  if (!reference) return unexpected(reference.error());
  auto alt = json::plain_text(**object, path, "alt", kMaxAltChars);
  if (!alt) return unexpected(alt.error());
  return MediaItem{std::move(*reference), std::move(*alt)};
}

tl::expected<Product, ManifestError> product_from_value(const Value& document) {
  // Checked before the keys, so a manifest with another schema version fails on that alone.
  if (auto version = json::check_schema_version(document); !version) {
    return unexpected(version.error());
  }
  const auto object = json::object(document, "", kProductKeys, kRequiredProductKeys);
  if (!object) return unexpected(object.error());
  const Object& o = **object;

  auto product_id = json::product_id(o, "", "product_id");
  if (!product_id) return unexpected(product_id.error());
  auto title = json::plain_text(o, "", "title", kMaxTitleChars);
  if (!title) return unexpected(title.error());
  const auto kind = json::enum_value(o, "", "kind", parse_text<ProductKind>);
  if (!kind) return unexpected(kind.error());
  const auto category = json::enum_value(o, "", "category", parse_text<Category>);
  if (!category) return unexpected(category.error());
  const auto access = json::enum_value(o, "", "access", parse_text<Access>);
  if (!access) return unexpected(access.error());
  const auto status = json::enum_value(o, "", "status", parse_text<ProductStatus>);
  if (!status) return unexpected(status.error());
  auto publish_at = json::optional_timestamp(o, "", "publish_at");
  if (!publish_at) return unexpected(publish_at.error());
  auto listed_at = json::optional_timestamp(o, "", "listed_at");
  if (!listed_at) return unexpected(listed_at.error());
  auto summary = json::plain_text(o, "", "summary", kMaxSummaryChars);
  if (!summary) return unexpected(summary.error());
  auto description = json::rich_text(o, "", "description", kMaxDescriptionChars);
  if (!description) return unexpected(description.error());
  auto format_list = formats(o);
  if (!format_list) return unexpected(format_list.error());
  auto requirement_list = requirements(o);
  if (!requirement_list) return unexpected(requirement_list.error());
  auto tags =
      id_list(o, "tags", 0, 12, is_tag, "tags are 1-32 lowercase letters, digits or inner hyphens");
  if (!tags) return unexpected(tags.error());
  // Not null, because json::object above required media.
  auto product_media = media(*json::find(o, "media"));
  if (!product_media) return unexpected(product_media.error());
  // The slug must follow the same product-id rule as product_id.
  auto site_product_slug = json::if_present(o, "", "site_product_slug", json::product_id);
  if (!site_product_slug) return unexpected(site_product_slug.error());
  auto site_url = json::if_present(o, "", "site_url", json::allowlisted_url);
  if (!site_url) return unexpected(site_url.error());
  // A present bundle_items needs 2 to 32 product identifiers that pass json::unique. An absent key
  // gives an empty list.
  auto bundle_items = id_list(o, "bundle_items", 2, 32, rules::is_product_id,
                              "bundle items are product identifiers");
  if (!bundle_items) return unexpected(bundle_items.error());

  Product product{
      .product_id = std::move(*product_id),
      .title = std::move(*title),
      .kind = *kind,
      .category = *category,
      .access = *access,
      .status = *status,
      .publish_at = std::move(*publish_at),
      .listed_at = std::move(*listed_at),
      .summary = std::move(*summary),
      .description = std::move(*description),
      .formats = std::move(*format_list),
      .requirements = std::move(*requirement_list),
      .tags = std::move(*tags),
      .media = std::move(*product_media),
      .site_product_slug = std::move(*site_product_slug),
      .site_url = std::move(*site_url),
      .bundle_items = std::move(*bundle_items),
  };
  // The cross rules see the fully read Product, so every field has already passed its own checks.
  if (auto cross = check_cross_rules(product, json::find(o, "bundle_items") != nullptr); !cross) {
    return unexpected(cross.error());
  }
  return product;
}

}  // namespace dunverra_core::manifest::product
