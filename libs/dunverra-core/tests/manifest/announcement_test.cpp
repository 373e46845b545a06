/*
 * Tests announcement_from_value, which turns a parsed JSON document into an announcement record or
 * reports a ManifestError. The error holds a JSON pointer path, a message and a code.
 * smallest_announcement is the valid base. Two tests read every field, and the table tests apply
 * one change per row through error_cases::expect_errors. The last test checks how kinds and links
 * serialize back to JSON.
 */
#include "dunverra/core/manifest/announcement.hpp"

#include <gtest/gtest.h>

#include <string>

#include "error_cases.hpp"

namespace dunverra_core::manifest::announcement {
namespace {

using error_cases::invalid;
using error_cases::missing;
using json::Value;

// The eleven required keys with audience "all".
Value smallest_announcement() {
  // The optional keys product_id, link, image and ends_at are absent, and the first test expects
  // them to read as empty.
  return Value::parse(R"js({
    "schema_version": 1,
    "announcement_id": "spring-sale",
    "kind": "news",
    "status": "published",
    "language": "it",
    "audience": "all",
    "title": "Saldi di primavera",
    "body": "Fino al **30%** di sconto. [Dettagli](https://www.dunverra.com/sale)",
    "featured": false,
    "priority": 10,
    "starts_at": "2024-03-20T00:00:00Z"
  })js");
}

TEST(AnnouncementFromValue, SmallestAnnouncement) {
  const auto announcement = announcement_from_value(smallest_announcement());
  // The error is streamed on failure to show why the base document was refused.
  ASSERT_TRUE(announcement) << announcement.error();
  EXPECT_EQ(announcement->announcement_id, "spring-sale");
  EXPECT_EQ(announcement->kind, AnnouncementKind::news);
  EXPECT_EQ(announcement->status, AnnouncementStatus::published);
  EXPECT_EQ(announcement->language, Language::it);
  EXPECT_EQ(announcement->audience, Audience::all);
  EXPECT_EQ(announcement->title, "Saldi di primavera");
  EXPECT_EQ(announcement->body,
            "Fino al **30%** di sconto. [Dettagli](https://www.dunverra.com/sale)");
  EXPECT_FALSE(announcement->featured);
  EXPECT_EQ(announcement->priority, 10);
  // The timestamp keeps the exact text it was read from.
  EXPECT_EQ(announcement->starts_at.text(), "2024-03-20T00:00:00Z");
  EXPECT_FALSE(announcement->product_id);
  EXPECT_FALSE(announcement->link);
  EXPECT_FALSE(announcement->image);
  EXPECT_FALSE(announcement->ends_at);
}

TEST(AnnouncementFromValue, EveryOptionalField) {
  Value doc = smallest_announcement();
  doc["kind"] = "update";
  doc["audience"] = "product_owners";
  doc["product_id"] = "room-verb";
  doc["link"] = {{"kind", "product"}, {"product_id", "plate-verb"}};
  doc["image"] = {{"reference", "media/sale.png"}, {"alt", "Sale"}};
  doc["featured"] = true;
  // A floating-point value with no fraction is accepted as the integer priority 100.
  doc["priority"] = 100.0;
  doc["ends_at"] = "2024-03-01T00:00:00Z";  // before starts_at: accepted

  const auto announcement = announcement_from_value(doc);
  ASSERT_TRUE(announcement) << announcement.error();
  EXPECT_EQ(announcement->product_id, "room-verb");
  // A product link holds only its product_id.
  EXPECT_EQ(announcement->link, (AnnouncementLink{ProductLink{"plate-verb"}}));
  EXPECT_EQ(announcement->image, (product::MediaItem{"media/sale.png", "Sale"}));
  EXPECT_TRUE(announcement->featured);
  EXPECT_EQ(announcement->priority, 100);
  EXPECT_EQ(announcement->ends_at->text(), "2024-03-01T00:00:00Z");

  // Replacing the link on the same document checks the external form against an otherwise
  // unchanged announcement.
  doc["link"] = {{"kind", "external"}, {"url", "https://docs.dunverra.help/update"}};
  EXPECT_EQ(announcement_from_value(doc)->link,
            (AnnouncementLink{ExternalLink{"https://docs.dunverra.help/update"}}));
}

// Every row starts from a fresh copy of the smallest announcement, so each row shows one failure
// on its own.
void expect_errors(const std::vector<error_cases::ErrorCase>& cases) {
  error_cases::expect_errors(announcement_from_value, smallest_announcement(), cases);
}

TEST(AnnouncementFromValue, Fields) {
  // Limits are probed one step past them: a 121-character title and a 4001-character body fail,
  // and priority fails at -1 and 101. A null ends_at is a wrong type, not an absent key. Audience
  // product_owners requires product_id, and a body link with an explicit port is refused with
  // disallowed_link.
  expect_errors({
      {"schema version", [](Value& d) { d.erase("schema_version"); },
       missing("/schema_version", "missing required field \"schema_version\"")},
      {"missing priority", [](Value& d) { d.erase("priority"); },
       missing("/priority", "missing required field \"priority\"")},
      {"unknown key",
       [](Value& d) { d["author"] = "x"; },
       {"/author", "unknown field \"author\"", ErrorCode::unknown_field}},
      {"identifier", [](Value& d) { d["announcement_id"] = "Spring"; },
       invalid("/announcement_id",
               "announcement_id must be 1-64 lowercase letters, digits or inner hyphens")},
      {"kind", [](Value& d) { d["kind"] = "promo"; },
       invalid("/kind", "unsupported kind \"promo\"")},
      {"status", [](Value& d) { d["status"] = 1; }, invalid("/status", "unsupported status 1")},
      {"language", [](Value& d) { d["language"] = "de"; },
       invalid("/language", "unsupported language \"de\"")},
      {"audience", [](Value& d) { d["audience"] = "everyone"; },
       invalid("/audience", "unsupported audience \"everyone\"")},
      {"empty title", [](Value& d) { d["title"] = ""; },
       invalid("/title", "text must not be blank")},
      {"title of 121", [](Value& d) { d["title"] = std::string(121, 't'); },
       invalid("/title", "text is longer than 120 characters")},
      {"body of 4001", [](Value& d) { d["body"] = std::string(4001, 'b'); },
       invalid("/body", "text is longer than 4000 characters")},
      {"body link",
       [](Value& d) { d["body"] = "[x](https://dunverra.com:8443/)"; },
       {"/body", "links must point to https URLs on an allowlisted host",
        ErrorCode::disallowed_link}},
      {"product id", [](Value& d) { d["product_id"] = "a_b"; },
       invalid("/product_id",
               "product_id must be 1-64 lowercase letters, digits or inner hyphens")},
      {"featured", [](Value& d) { d["featured"] = "yes"; },
       invalid("/featured", "must be a boolean")},
      {"priority 101", [](Value& d) { d["priority"] = 101; },
       invalid("/priority", "must be an integer between 0 and 100")},
      {"priority -1", [](Value& d) { d["priority"] = -1; },
       invalid("/priority", "must be an integer between 0 and 100")},
      {"starts_at", [](Value& d) { d["starts_at"] = "2024-03-20"; },
       invalid("/starts_at", "starts_at must be an RFC 3339 UTC timestamp ending in Z")},
      {"ends_at null", [](Value& d) { d["ends_at"] = nullptr; },
       invalid("/ends_at", "must be a string")},
      {"product owners without product", [](Value& d) { d["audience"] = "product_owners"; },
       missing("/product_id", "an announcement for product owners needs product_id")},
      {"image without alt",
       [](Value& d) {
         // With only reference present, the missing alt is reported under the image's own path.
         d["image"] = {{"reference", "media/x.png"}};
       },
       missing("/image/alt", "missing required field \"alt\"")},
      {"image with an absolute reference",
       [](Value& d) {
         // A leading '/' makes the reference absolute, which gives unsafe_reference rather than
         // invalid_value.
         d["image"] = {{"reference", "/media/x.png"}, {"alt", "x"}};
       },
       {"/image/reference",
        "reference must be relative '/'-separated segments of [A-Za-z0-9._-] starting with a "
        "letter or digit",
        ErrorCode::unsafe_reference}},
  });
}

// The link must be an object with a string kind. Each kind allows only its own key, url for
// external and product_id for product. Errors name the key that is lacking or the one that must
// not be there.
TEST(AnnouncementFromValue, Links) {
  const std::string url = "https://www.dunverra.com/x";
  expect_errors({
      {"not an object", [](Value& d) { d["link"] = "https://www.dunverra.com"; },
       invalid("/link", "must be an object")},
      {"without kind", [](Value& d) { d["link"] = Value::object(); },
       missing("/link/kind", "missing required field \"kind\"")},
      {"kind of another type",
       [](Value& d) {
         // An integer kind fails the string check before its value is compared with the known
         // kinds.
         d["link"] = {{"kind", 1}};
       },
       invalid("/link/kind", "must be a string")},
      {"extra key",
       [&](Value& d) {
         // An unknown key is reported even though the rest of the external link is complete.
         d["link"] = {{"kind", "external"}, {"url", url}, {"title", "x"}};
       },
       {"/link/title", "unknown field \"title\"", ErrorCode::unknown_field}},
      {"external without url",
       [](Value& d) {
         d["link"] = {{"kind", "external"}};
       },
       missing("/link/url", "an external link needs url")},
      {"external with product",
       [&](Value& d) {
         d["link"] = {{"kind", "external"}, {"url", url}, {"product_id", "x"}};
       },
       invalid("/link/product_id", "an external link has no product_id")},
      {"external off the allow-list",
       [](Value& d) {
         // A well-formed https URL on a host outside the allow-list is refused with
         // disallowed_link.
         d["link"] = {{"kind", "external"}, {"url", "https://example.com/"}};
       },
       {"/link/url", "must be an https URL on an allowlisted host", ErrorCode::disallowed_link}},
      {"product without id",
       [](Value& d) {
         d["link"] = {{"kind", "product"}};
       },
       missing("/link/product_id", "a product link needs product_id")},
      {"product with url",
       [&](Value& d) {
         // A stray url on a product link is reported at its own path as invalid.
         d["link"] = {{"kind", "product"}, {"product_id", "x"}, {"url", url}};
       },
       invalid("/link/url", "a product link has no url")},
      {"product with a bad id",
       [](Value& d) {
         // An uppercase id fails the same product_id rule inside a link as at the top level.
         d["link"] = {{"kind", "product"}, {"product_id", "X"}};
       },
       invalid("/link/product_id",
               "product_id must be 1-64 lowercase letters, digits or inner hyphens")},
      {"other kind",
       [](Value& d) {
         // An unrecognized kind is echoed quoted in the message.
         d["link"] = {{"kind", "page"}};
       },
       invalid("/link/kind", "unsupported link kind \"page\"")},
      {"kind with quotes",
       [](Value& d) {
         // The echoed kind is escaped as in JSON: the quote and the backslash each gain a
         // backslash.
         d["link"] = {{"kind", "a\"b\\c"}};
       },
       invalid("/link/kind", "unsupported link kind \"a\\\"b\\\\c\"")},
  });
}

// Kinds serialize as their names. Links serialize as objects with kind first, then the kind's
// single key.
TEST(AnnouncementJson, KindAndLinkForms) {
  EXPECT_EQ(nlohmann::ordered_json(AnnouncementKind::new_product).dump(), "\"new_product\"");
  EXPECT_EQ(nlohmann::ordered_json(AnnouncementLink{ProductLink{"room-verb"}}).dump(),
            R"({"kind":"product","product_id":"room-verb"})");
  EXPECT_EQ(nlohmann::ordered_json(AnnouncementLink{ExternalLink{"https://dunverra.help"}}).dump(),
            R"({"kind":"external","url":"https://dunverra.help"})");
}

}  // namespace
}  // namespace dunverra_core::manifest::announcement
