/*
 * Tests for product_from_value and the product enumerations. smallest_product builds a valid
 * document containing only the required keys. Each error test applies small changes to it through
 * the local expect_errors helper and expects exactly one error with its JSON-pointer path, message
 * and code. Beyond the field limits, the cases fix the order of checks: schema_version first, then
 * missing keys in a fixed order, then unknown keys, then field values, and the cross-field rules
 * last, with the publish rule ahead of the bundle rule.
 */
#include "dunverra/core/manifest/product.hpp"

#include <gtest/gtest.h>

#include <string>

#include "error_cases.hpp"

namespace dunverra_core::manifest::product {
namespace {

using error_cases::invalid;
using json::Value;

// Six characters of prefix, 64 letters and a five-character extension give 75 characters, well
// inside the 1-512 reference limit and made only of characters the reference rule allows.
const std::string kIcon = "media/" + std::string(64, 'a') + ".webp";

// The eleven required keys, a single format and an icon with an empty gallery.
Value smallest_product() {
  // The raw string is split in two so kIcon can be spliced into the icon reference; the
  // description's link goes to a host that the description and site_url cases treat as
  // allowlisted.
  return Value::parse(R"js({
    "schema_version": 1,
    "product_id": "room-verb",
    "title": "Room Verb",
    "kind": "plugin",
    "category": "reverb",
    "access": "paid",
    "status": "published",
    "summary": "A small room.",
    "description": "**Warm** rooms. [More](https://www.dunverra.com/room-verb)",
    "formats": ["vst3"],
    "media": {"icon": {"reference": ")js" +
                      kIcon + R"js(", "alt": "Room Verb icon"}, "gallery": []}
  })js");
}

// Each n gives a different reference, so the cases that need several items build distinct ones.
Value gallery_item(int n) {
  return {{"reference", "media/shot-" + std::to_string(n) + ".png"}, {"alt", "Shot"}};
}

// Besides the required fields, checks that absent optional lists come back empty and absent
// optional scalars come back disengaged.
TEST(ProductFromValue, SmallestProduct) {
  const auto product = product_from_value(smallest_product());
  ASSERT_TRUE(product) << product.error();
  EXPECT_EQ(product->product_id, "room-verb");
  EXPECT_EQ(product->title, "Room Verb");
  EXPECT_EQ(product->kind, ProductKind::plugin);
  EXPECT_EQ(product->category, Category::reverb);
  EXPECT_EQ(product->access, Access::paid);
  EXPECT_EQ(product->status, ProductStatus::published);
  EXPECT_EQ(product->summary, "A small room.");
  EXPECT_EQ(product->description, "**Warm** rooms. [More](https://www.dunverra.com/room-verb)");
  EXPECT_EQ(product->formats, std::vector<Format>{Format::vst3});
  // An icon with its alt text and an empty gallery; the gallery key is required even when the
  // gallery is empty.
  EXPECT_EQ(product->media, (ProductMedia{{kIcon, "Room Verb icon"}, {}}));
  EXPECT_TRUE(product->requirements.empty());
  EXPECT_TRUE(product->tags.empty());
  EXPECT_TRUE(product->bundle_items.empty());
  EXPECT_FALSE(product->publish_at);
  EXPECT_FALSE(product->listed_at);
  EXPECT_FALSE(product->site_product_slug);
  EXPECT_FALSE(product->site_url);
}

// Switching status to scheduled is what makes publish_at legal, and switching kind to bundle is
// what makes bundle_items legal; the cross-rule tests reject each one without the other.
TEST(ProductFromValue, EveryOptionalField) {
  Value doc = smallest_product();
  doc["kind"] = "bundle";
  doc["status"] = "scheduled";
  doc["publish_at"] = "2030-01-01T09:00:00Z";
  // The fractional ".5" seconds is kept in text() and read as 500000000 nanoseconds.
  doc["listed_at"] = "2024-05-01T12:00:00.5Z";
  doc["formats"] = {"au", "vst3", "clap", "standalone"};
  doc["requirements"] = {"macOS 11 or later", "4 GB of memory"};
  // A tag equal to the product_id is accepted; tags are checked only for their own shape and
  // uniqueness.
  doc["tags"] = {"room-verb", "hall", "a1"};
  doc["media"]["gallery"] = {gallery_item(1), gallery_item(2)};
  doc["site_product_slug"] = "room-verb-2";
  doc["site_url"] = "https://www.dunverra.com/products/room-verb";
  doc["bundle_items"] = {"room-verb", "plate-verb"};

  const auto product = product_from_value(doc);
  ASSERT_TRUE(product) << product.error();
  EXPECT_EQ(product->kind, ProductKind::bundle);
  EXPECT_EQ(product->publish_at->text(), "2030-01-01T09:00:00Z");
  EXPECT_EQ(product->listed_at->text(), "2024-05-01T12:00:00.5Z");
  EXPECT_EQ(product->listed_at->nanos(), 500000000u);
  EXPECT_EQ(product->formats,
            (std::vector<Format>{Format::au, Format::vst3, Format::clap, Format::standalone}));
  EXPECT_EQ(product->requirements,
            (std::vector<std::string>{"macOS 11 or later", "4 GB of memory"}));
  EXPECT_EQ(product->tags, (std::vector<std::string>{"room-verb", "hall", "a1"}));
  ASSERT_EQ(product->media.gallery.size(), 2u);
  EXPECT_EQ(product->media.gallery[1], (MediaItem{"media/shot-2.png", "Shot"}));
  EXPECT_EQ(product->site_product_slug, "room-verb-2");
  EXPECT_EQ(product->site_url, "https://www.dunverra.com/products/room-verb");
  EXPECT_EQ(product->bundle_items, (std::vector<std::string>{"room-verb", "plate-verb"}));

  // The bundle lists itself, which is allowed; a copy is deep and equal.
  const Product copy = *product;
  EXPECT_EQ(copy, *product);
}

// Binds the parser and the base document so each test passes only its cases. The call inside is
// qualified because this local name hides the three-argument helper in error_cases.
void expect_errors(const std::vector<error_cases::ErrorCase>& cases) {
  error_cases::expect_errors(product_from_value, smallest_product(), cases);
}

TEST(ProductFromValue, DocumentAndKeys) {
  expect_errors({
      {"not an object", [](Value& d) { d = Value::array(); },
       invalid("", "the manifest must be a JSON object")},
      {"schema version before missing keys",
       [](Value& d) {
         // The missing title is ignored in favour of the schema version, which is checked before
         // required keys.
         d.erase("title");
         d["schema_version"] = 2;
       },
       {"/schema_version", "unsupported schema_version 2; this build understands 1",
        ErrorCode::unsupported_schema_version}},
      {"missing keys in table order",
       [](Value& d) {
         // Media is removed first, yet title is reported: missing keys are reported in a fixed
         // order, not in the order they were removed.
         d.erase("media");
         d.erase("title");
       },
       {"/title", "missing required field \"title\"", ErrorCode::missing_field}},
      {"unknown key before a bad field",
       [](Value& d) {
         // Three problems at once: a blank title and two unknown keys. Only /price is expected, so
         // unknown keys win over bad values, and price is reported even though zz was added first.
         d["title"] = "";
         d["zz"] = 1;
         d["price"] = 1;
       },
       {"/price", "unknown field \"price\"", ErrorCode::unknown_field}},
      {"missing before unknown",
       [](Value& d) {
         // A missing required key wins over an unknown one.
         d.erase("summary");
         d["a"] = 1;
       },
       {"/summary", "missing required field \"summary\"", ErrorCode::missing_field}},
  });
}

// Values are quoted in messages when they are strings and printed as null otherwise, as in the
// access case. The publish_at case shows a malformed timestamp is reported before the rule that
// only scheduled products may carry publish_at.
TEST(ProductFromValue, ScalarFields) {
  expect_errors({
      {"product id", [](Value& d) { d["product_id"] = "Room"; },
       invalid("/product_id",
               "product_id must be 1-64 lowercase letters, digits or inner hyphens")},
      {"product id type", [](Value& d) { d["product_id"] = 7; },
       invalid("/product_id", "must be a string")},
      {"title of 81", [](Value& d) { d["title"] = std::string(81, 'x'); },
       invalid("/title", "text is longer than 80 characters")},
      {"empty title", [](Value& d) { d["title"] = ""; },
       invalid("/title", "text must not be blank")},
      {"title with a line feed", [](Value& d) { d["title"] = "a\nb"; },
       invalid("/title", "character U+000A is not allowed")},
      {"kind", [](Value& d) { d["kind"] = "Plugin"; },
       invalid("/kind", "unsupported kind \"Plugin\"")},
      {"category", [](Value& d) { d["category"] = "synth"; },
       invalid("/category", "unsupported category \"synth\"")},
      {"access", [](Value& d) { d["access"] = nullptr; },
       invalid("/access", "unsupported access null")},
      {"status", [](Value& d) { d["status"] = "live"; },
       invalid("/status", "unsupported status \"live\"")},
      {"publish_at text before the cross rule", [](Value& d) { d["publish_at"] = "2030-01-01"; },
       invalid("/publish_at", "publish_at must be an RFC 3339 UTC timestamp ending in Z")},
      {"listed_at null", [](Value& d) { d["listed_at"] = nullptr; },
       invalid("/listed_at", "must be a string")},
      {"blank summary", [](Value& d) { d["summary"] = "   "; },
       invalid("/summary", "text must not be blank")},
      {"summary of 161", [](Value& d) { d["summary"] = std::string(161, 's'); },
       invalid("/summary", "text is longer than 160 characters")},
      {"html in the description",
       [](Value& d) { d["description"] = "<script>"; },
       {"/description", "HTML is not allowed: '<' cannot be followed by a letter, '/', '!' or '?'",
        ErrorCode::unsafe_markup}},
      {"link in the description",
       [](Value& d) { d["description"] = "[x](https://example.com)"; },
       {"/description", "links must point to https URLs on an allowlisted host",
        ErrorCode::disallowed_link}},
      {"description of 5001", [](Value& d) { d["description"] = std::string(5001, 'd'); },
       invalid("/description", "text is longer than 5000 characters")},
      {"site slug", [](Value& d) { d["site_product_slug"] = "-x"; },
       invalid("/site_product_slug",
               "site_product_slug must be 1-64 lowercase letters, digits or inner hyphens")},
      {"site url",
       [](Value& d) { d["site_url"] = "http://www.dunverra.com/x"; },
       {"/site_url", "must be an https URL on an allowlisted host", ErrorCode::disallowed_link}},
  });
}

// Eighty two-byte UTF-8 sequences make 160 bytes but 80 characters, so the 80 limit counts
// characters, not bytes.
TEST(ProductFromValue, TitleLimitCountsCharacters) {
  std::string title;
  for (int i = 0; i < 80; ++i) title += "\xC3\xA8";
  Value doc = smallest_product();
  doc["title"] = title;
  EXPECT_TRUE(product_from_value(doc));
}

// Repeats are reported at the list path while bad items are reported at their index. A null tag
// gets the tag-shape message rather than "must be a string".
TEST(ProductFromValue, Lists) {
  expect_errors({
      {"repeated format",
       [](Value& d) {
         d["formats"] = {"vst3", "vst3"};
       },
       invalid("/formats", "items must be unique")},
      {"unknown format",
       [](Value& d) {
         d["formats"] = {"vst3", "vst2"};
       },
       invalid("/formats/1", "unsupported format \"vst2\"")},
      {"format of another type", [](Value& d) { d["formats"] = {3}; },
       invalid("/formats/0", "unsupported format 3")},
      {"no formats", [](Value& d) { d["formats"] = Value::array(); },
       invalid("/formats", "must contain between 1 and 4 items")},
      {"formats not a list", [](Value& d) { d["formats"] = "vst3"; },
       invalid("/formats", "must be an array")},
      {"nine requirements", [](Value& d) { d["requirements"] = Value(9, Value("x")); },
       invalid("/requirements", "must contain between 0 and 8 items")},
      {"requirement of another type",
       [](Value& d) {
         d["requirements"] = {"ok", 5};
       },
       invalid("/requirements/1", "must be a string")},
      {"blank requirement",
       [](Value& d) {
         d["requirements"] = {"ok", " "};
       },
       invalid("/requirements/1", "text must not be blank")},
      {"requirement of 121", [](Value& d) { d["requirements"] = {std::string(121, 'r')}; },
       invalid("/requirements/0", "text is longer than 120 characters")},
      {"upper-case tag",
       [](Value& d) {
         d["tags"] = {"hall", "room-verb", "Reverb"};
       },
       invalid("/tags/2", "tags are 1-32 lowercase letters, digits or inner hyphens")},
      {"tag of 33 bytes", [](Value& d) { d["tags"] = {std::string(33, 't')}; },
       invalid("/tags/0", "tags are 1-32 lowercase letters, digits or inner hyphens")},
      {"tag of another type", [](Value& d) { d["tags"] = {nullptr}; },
       invalid("/tags/0", "tags are 1-32 lowercase letters, digits or inner hyphens")},
      {"repeated tag",
       [](Value& d) {
         d["tags"] = {"hall", "room", "hall"};
       },
       invalid("/tags", "items must be unique")},
      {"thirteen tags", [](Value& d) { d["tags"] = Value(13, Value("t")); },
       invalid("/tags", "must contain between 0 and 12 items")},
  });
}

// An unsafe path is reported with its own unsafe_reference code, while an empty reference fails
// the length rule with invalid_value.
TEST(ProductFromValue, Media) {
  expect_errors({
      {"media not an object", [](Value& d) { d["media"] = Value::array(); },
       invalid("/media", "must be an object")},
      {"media without gallery",
       [](Value& d) { d["media"].erase("gallery"); },
       {"/media/gallery", "missing required field \"gallery\"", ErrorCode::missing_field}},
      {"media without icon",
       [](Value& d) { d["media"].erase("icon"); },
       {"/media/icon", "missing required field \"icon\"", ErrorCode::missing_field}},
      {"media with an extra key",
       [](Value& d) { d["media"]["video"] = "x"; },
       {"/media/video", "unknown field \"video\"", ErrorCode::unknown_field}},
      {"unsafe icon reference",
       [](Value& d) { d["media"]["icon"]["reference"] = "/etc/x"; },
       {"/media/icon/reference",
        "reference must be relative '/'-separated segments of [A-Za-z0-9._-] starting with a "
        "letter or digit",
        ErrorCode::unsafe_reference}},
      {"empty icon reference", [](Value& d) { d["media"]["icon"]["reference"] = ""; },
       invalid("/media/icon/reference", "reference must be 1-512 characters")},
      {"icon alt of 161", [](Value& d) { d["media"]["icon"]["alt"] = std::string(161, 'a'); },
       invalid("/media/icon/alt", "text is longer than 160 characters")},
      {"gallery item without alt",
       [](Value& d) {
         // The nested braces build an array holding one object that has a reference but no alt.
         d["media"]["gallery"] = {{{"reference", "media/x.png"}}};
       },
       {"/media/gallery/0/alt", "missing required field \"alt\"", ErrorCode::missing_field}},
      {"gallery item not an object",
       [](Value& d) {
         // Three valid items come first so the error path shows the index of the bad fourth item,
         // 3.
         d["media"]["gallery"] = {gallery_item(0), gallery_item(1), gallery_item(2), "x"};
       },
       invalid("/media/gallery/3", "must be an object")},
      {"blank gallery alt",
       [](Value& d) {
         // A line feed alone is reported as a disallowed character rather than as blank text.
         d["media"]["gallery"] = {gallery_item(0)};
         d["media"]["gallery"][0]["alt"] = "\n";
       },
       invalid("/media/gallery/0/alt", "character U+000A is not allowed")},
      {"nine gallery items", [](Value& d) { d["media"]["gallery"] = Value(9, gallery_item(0)); },
       invalid("/media/gallery", "must contain between 0 and 8 items")},
  });
}

// Cross-field rules report at the field they require or forbid. An empty bundle_items on a plug-in
// fails the 2-32 count before the bundles-only rule is reached.
TEST(ProductFromValue, CrossRules) {
  expect_errors({
      {"scheduled without publish_at",
       [](Value& d) { d["status"] = "scheduled"; },
       {"/publish_at", "a scheduled product needs publish_at", ErrorCode::missing_field}},
      {"published with publish_at", [](Value& d) { d["publish_at"] = "2030-01-01T00:00:00Z"; },
       invalid("/publish_at", "publish_at is allowed only for scheduled products")},
      {"bundle without items",
       [](Value& d) { d["kind"] = "bundle"; },
       {"/bundle_items", "a bundle lists its products in bundle_items", ErrorCode::missing_field}},
      {"plug-in with an empty item list", [](Value& d) { d["bundle_items"] = Value::array(); },
       invalid("/bundle_items", "must contain between 2 and 32 items")},
      {"plug-in with items",
       [](Value& d) {
         d["bundle_items"] = {"a", "b"};
       },
       invalid("/bundle_items", "bundle_items is allowed only for bundles")},
      {"bad bundle item",
       [](Value& d) {
         // Kind becomes bundle so the cross rule passes and the item check is reached; "B" fails
         // at index 1 because identifiers are lowercase.
         d["kind"] = "bundle";
         d["bundle_items"] = {"a", "B"};
       },
       invalid("/bundle_items/1", "bundle items are product identifiers")},
      {"repeated bundle item",
       [](Value& d) {
         d["kind"] = "bundle";
         d["bundle_items"] = {"a", "b", "a"};
       },
       invalid("/bundle_items", "items must be unique")},
      {"publish rule before bundle rule",
       [](Value& d) {
         // Both rules are broken at once; the missing publish_at is reported, so the publish rule
         // runs before the bundle rule.
         d["status"] = "scheduled";
         d["kind"] = "bundle";
       },
       {"/publish_at", "a scheduled product needs publish_at", ErrorCode::missing_field}},
  });
}

// parse_text is case-sensitive and returns nullopt for unknown text. The JSON form of each
// enumerator is the same lowercase text that to_text returns.
TEST(ProductEnumerations, TextsAndJson) {
  EXPECT_EQ(parse_text<Category>("restoration"), Category::restoration);
  EXPECT_EQ(parse_text<Category>("Reverb"), std::nullopt);
  EXPECT_EQ(nlohmann::ordered_json(Category::eq).dump(), "\"eq\"");
  EXPECT_EQ(nlohmann::ordered_json(ProductKind::standalone).dump(), "\"standalone\"");
  EXPECT_EQ(nlohmann::ordered_json(Format::clap).dump(), "\"clap\"");
  EXPECT_EQ(to_text(ProductStatus::archived), "archived");
  EXPECT_EQ(to_text(Access::free), "free");
}

}  // namespace
}  // namespace dunverra_core::manifest::product
