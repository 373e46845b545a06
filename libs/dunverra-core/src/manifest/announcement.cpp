/*
 * Validates an announcement document parsed from JSON and builds an Announcement from it, or
 * returns the first ManifestError found. The top-level object and any nested link may carry only
 * the listed keys and must carry the required ones. Fields are then read in a fixed order, so when
 * several are wrong the error names the first one in that order. A link is either external, with a
 * url, or a product link, with a product_id; to_json writes it back in the same shape.
 */
#include "dunverra/core/manifest/announcement.hpp"

namespace dunverra_core::manifest::announcement {
namespace {

using json::Object;
using json::Value;
using tl::unexpected;

// Every key the document may hold. product_id, link, image and ends_at are optional, since they
// are absent from the required list.
constexpr std::array<std::string_view, 15> kAnnouncementKeys{
    "schema_version", "announcement_id", "kind",     "status",     "language",
    "audience",       "title",           "body",     "product_id", "link",
    "image",          "featured",        "priority", "starts_at",  "ends_at"};
constexpr std::array<std::string_view, 11> kRequiredAnnouncementKeys{
    "schema_version", "announcement_id", "kind",     "status",   "language", "audience", "title",
    "body",           "featured",        "priority", "starts_at"};
constexpr std::array<std::string_view, 3> kLinkKeys{"kind", "product_id", "url"};
constexpr std::array<std::string_view, 1> kRequiredLinkKeys{"kind"};

// Upper limits passed to the text readers and to the priority range check. The priority limit also
// keeps the later cast to uint8_t lossless.
constexpr std::size_t kMaxTitleChars = 120;
constexpr std::size_t kMaxBodyChars = 4000;
constexpr std::uint64_t kMaxPriority = 100;

json::Result<AnnouncementLink> external_link(const Object& object) {
  // These presence checks run before the value is read, so a missing url yields missing_field and
  // a stray product_id is refused rather than ignored.
  if (!json::find(object, "url")) {
    return unexpected(
        json::err(ErrorCode::missing_field, "/link/url", "an external link needs url"));
  }
  if (json::find(object, "product_id")) {
    return unexpected(json::err(ErrorCode::invalid_value, "/link/product_id",
                                "an external link has no product_id"));
  }
  // json::allowlisted_url decides which urls are accepted; any error it returns is passed on
  // unchanged.
  auto url = json::allowlisted_url(object, "/link", "url");
  if (!url) return unexpected(url.error());
  return AnnouncementLink{ExternalLink{std::move(*url)}};
}

json::Result<AnnouncementLink> product_link(const Object& object) {
  if (!json::find(object, "product_id")) {
    return unexpected(
        json::err(ErrorCode::missing_field, "/link/product_id", "a product link needs product_id"));
  }
  if (json::find(object, "url")) {
    return unexpected(
        json::err(ErrorCode::invalid_value, "/link/url", "a product link has no url"));
  }
  auto product_id = json::product_id(object, "/link", "product_id");
  if (!product_id) return unexpected(product_id.error());
  return AnnouncementLink{ProductLink{std::move(*product_id)}};
}

json::Result<std::optional<AnnouncementLink>> optional_link(const Object& object) {
  const Value* value = json::find(object, "link");
  // An absent link is not an error, but a link that is present must pass the full link checks.
  if (!value) return std::nullopt;
  auto result = link(*value);
  if (!result) return unexpected(result.error());
  return std::move(*result);
}

json::Result<std::optional<product::MediaItem>> optional_image(const Object& object) {
  const Value* value = json::find(object, "image");
  if (!value) return std::nullopt;
  // The image is read as a product media item, with errors located under /image.
  auto image = product::media_item(*value, "/image");
  if (!image) return unexpected(image.error());
  return std::move(*image);
}

}  // namespace

tl::expected<AnnouncementLink, ManifestError> link(const Value& value) {
  const auto object = json::object(value, "/link", kLinkKeys, kRequiredLinkKeys);
  if (!object) return unexpected(object.error());
  const auto kind = json::string(**object, "/link", "kind");
  if (!kind) return unexpected(kind.error());
  // The comparison is exact, so "External" counts as an unsupported kind.
  if (*kind == "external") return external_link(**object);
  if (*kind == "product") return product_link(**object);
  // The kind as a JSON string: quoted, with quotes, backslashes and controls escaped.
  return unexpected(json::err(ErrorCode::invalid_value, "/link/kind",
                              "unsupported link kind " + json::compact(Value(*kind))));
}

tl::expected<Announcement, ManifestError> announcement_from_value(const Value& document) {
  // The schema version is checked before the keys, so a document with the wrong version is refused
  // even when its other keys are also wrong.
  if (auto version = json::check_schema_version(document); !version) {
    return unexpected(version.error());
  }
  const auto object = json::object(document, "", kAnnouncementKeys, kRequiredAnnouncementKeys);
  if (!object) return unexpected(object.error());
  const Object& o = **object;

  auto announcement_id = json::product_id(o, "", "announcement_id");
  if (!announcement_id) return unexpected(announcement_id.error());
  const auto kind = json::enum_value(o, "", "kind", parse_text<AnnouncementKind>);
  if (!kind) return unexpected(kind.error());
  const auto status = json::enum_value(o, "", "status", parse_text<AnnouncementStatus>);
  if (!status) return unexpected(status.error());
  const auto language = json::enum_value(o, "", "language", parse_text<Language>);
  if (!language) return unexpected(language.error());
  const auto audience = json::enum_value(o, "", "audience", parse_text<Audience>);
  if (!audience) return unexpected(audience.error());
  auto title = json::plain_text(o, "", "title", kMaxTitleChars);
  if (!title) return unexpected(title.error());
  auto body = json::rich_text(o, "", "body", kMaxBodyChars);
  if (!body) return unexpected(body.error());
  // if_present yields an empty value when product_id is absent and applies the product id check
  // when it is present.
  auto product_id = json::if_present(o, "", "product_id", json::product_id);
  if (!product_id) return unexpected(product_id.error());
  auto announcement_link = optional_link(o);
  if (!announcement_link) return unexpected(announcement_link.error());
  auto image = optional_image(o);
  if (!image) return unexpected(image.error());
  const auto featured = json::boolean(o, "", "featured");
  if (!featured) return unexpected(featured.error());
  const auto priority = json::integer_in_range(o, "", "priority", 0, kMaxPriority);
  if (!priority) return unexpected(priority.error());
  auto starts_at = json::timestamp(o, "", "starts_at");
  if (!starts_at) return unexpected(starts_at.error());
  auto ends_at = json::optional_timestamp(o, "", "ends_at");
  if (!ends_at) return unexpected(ends_at.error());

  // This cross-field rule runs after every field has been read, so field errors are reported
  // first. For other audiences product_id may be absent.
  if (*audience == Audience::product_owners && !*product_id) {
    return unexpected(json::err(ErrorCode::missing_field, "/product_id",
                                "an announcement for product owners needs product_id"));
  }
  return Announcement{
      .announcement_id = std::move(*announcement_id),
      .kind = *kind,
      .status = *status,
      .language = *language,
      .audience = *audience,
      .title = std::move(*title),
      .body = std::move(*body),
      .product_id = std::move(*product_id),
      .link = std::move(*announcement_link),
      .image = std::move(*image),
      .featured = *featured,
      .priority = static_cast<std::uint8_t>(*priority),
      .starts_at = std::move(*starts_at),
      .ends_at = std::move(*ends_at),
  };
}

// Writes kind first, then product_id or url, matching the keys that link accepts, so the output
// can be read back.
void to_json(nlohmann::ordered_json& json, const AnnouncementLink& link) {
  if (const auto* product = std::get_if<ProductLink>(&link.target)) {
    json = {{"kind", "product"}, {"product_id", product->product_id}};
  } else {
    json = {{"kind", "external"}, {"url", std::get<ExternalLink>(link.target).url}};
  }
}

}  // namespace dunverra_core::manifest::announcement
