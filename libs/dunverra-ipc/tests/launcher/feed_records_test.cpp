/*
 * Golden JSON tests for the launcher feed records, from ProductCard through CatalogPage, HomeFeed,
 * ProductDetail and its parts to AnnouncementView and MediaRef. Most of them embed one bundle
 * card, whose actions are computed by the core product_actions function for an actively entitled
 * bundle on a macOS arm64 host. Expected texts are built from shared constants, so a change to the
 * card or to the data source shows up in every record that embeds it.
 */
#include "dunverra/ipc/launcher/feed_records.hpp"

#include <gtest/gtest.h>

#include "dunverra/testing/print_expected.hpp"

namespace dunverra_ipc::launcher {
namespace {

using dunverra_core::manifest::release::Channel;
using dunverra_core::target::Arch;
using dunverra_core::target::Os;
using json::to_json_text;
namespace product = dunverra_core::manifest::product;

// Runs the core product_actions function, so kOwnedBundleActions checks its result as well as how
// that result is serialized.
dunverra_core::actions::ProductActions owned_bundle_actions() {
  dunverra_core::actions::ProductActionInputs inputs{
      "studio-bundle",
      {},
      std::nullopt,
      {*dunverra_core::target::OsVersion::parse("14.5"), Os::macos,
       dunverra_core::target::HostArch::arm64}};
  inputs.kind = product::ProductKind::bundle;
  inputs.entitlement = dunverra_core::actions::Entitlement::active;
  return dunverra_core::actions::product_actions(inputs);
}

// An owned bundle's only action is an enabled view_included, with the reason
// bundle_includes_products and both versions null.
constexpr std::string_view kOwnedBundleActions =
    R"({"state":"owned","primary":{"action":"view_included","enabled":true},"secondary":[],)"
    R"("reason":{"code":"bundle_includes_products"},"installed_version":null,)"
    R"("available_version":null})";

// The two trailing nullopts are listed_at and site_url, which the expected text writes last, after
// the actions.
ProductCard bundle_card() {
  return {"studio-bundle",
          "Studio Bundle",
          product::ProductKind::bundle,
          product::Category::mastering,
          "Tutto per il mastering",
          {product::Format::vst3, product::Format::au},
          {Os::macos, Os::windows},
          {"media/icon.png", "Icona", std::nullopt},
          {dunverra_core::catalog::ContentBadge::newly_listed,
           dunverra_core::catalog::ContentBadge::free},
          owned_bundle_actions(),
          std::nullopt,
          std::nullopt};
}

// The badges newly_listed and free are written as "new" and "free", so an enumerator's written
// name can differ from its identifier.
const std::string kBundleCard =
    R"({"product_id":"studio-bundle","title":"Studio Bundle","kind":"bundle",)"
    R"("category":"mastering","summary":"Tutto per il mastering","formats":["vst3","au"],)"
    R"("platforms":["macos","windows"],"icon":{"reference":"media/icon.png","alt":"Icona",)"
    R"("url":null},"badges":["new","free"],"actions":)" +
    std::string(kOwnedBundleActions) + R"(,"listed_at":null,"site_url":null})";

// The fields are synthetic, offline, fetched_at and origin, written in that order.
const common::DataSource kLive{false, true, "2026-10-23T12:00:00Z", common::DataOrigin::Live};
const std::string kLiveJson =
    R"({"synthetic":false,"offline":true,"fetched_at":"2026-10-23T12:00:00Z","origin":"live"})";

// The empty optionals are written as null. Once set, the same keys keep their place at the end of
// the card.
TEST(ProductCard, KeysInOrderWithEmptyOptionalsAfterTheActions) {
  EXPECT_EQ(to_json_text(bundle_card()), kBundleCard);
  ProductCard card = bundle_card();
  card.listed_at = "2026-10-01T00:00:00Z";
  card.site_url = "https://www.dunverra.com/p/studio-bundle";
  EXPECT_TRUE(to_json_text(card).ends_with(
      R"(,"listed_at":"2026-10-01T00:00:00Z","site_url":"https://www.dunverra.com/p/studio-bundle"})"));
  // The actions serialize to the same text on their own as they do when embedded in the card.
  EXPECT_EQ(json::to_json_text(card.actions), kOwnedBundleActions);
}

// total is written as given and is not derived from items: two cards with a total of 7 still write
// 7, and no matches write an empty array with a total of 0.
TEST(CatalogPage, WithoutMatchesIsAnEmptyPage) {
  EXPECT_EQ(to_json_text(CatalogPage{{}, 0, kLive}),
            R"({"items":[],"total":0,"source":)" + kLiveJson + "}");
  EXPECT_EQ(to_json_text(CatalogPage{{bundle_card(), bundle_card()}, 7, kLive}),
            R"({"items":[)" + kBundleCard + "," + kBundleCard + R"(],"total":7,"source":)" +
                kLiveJson + "}");
}

TEST(HomeFeed, GoldenJson) {
  // Positional fields are hero, news, new_plugins, updates, your_products, announcements and
  // source; only news holds a card.
  HomeFeed feed{{}, {bundle_card()}, {}, {}, {}, {}, kLive};
  EXPECT_EQ(to_json_text(feed), R"({"hero":[],"news":[)" + kBundleCard +
                                    R"(],"new_plugins":[],"updates":[],"your_products":[],)"
                                    R"("announcements":[],"source":)" +
                                    kLiveJson + "}");
}

// Empty lists are written as [], and rich text parsed from an empty string is written as
// {"blocks":[]}.
TEST(ProductDetail, EmptyListsAreArraysAndTheCardKeepsItsOrder) {
  const ProductDetail detail{
      bundle_card(), dunverra_core::rich_text::parse(""), {}, {}, {}, {}, {}, {}, {}, kLive};
  EXPECT_EQ(to_json_text(detail),
            R"({"card":)" + kBundleCard +
                R"(,"description":{"blocks":[]},"gallery":[],"requirements":[],"tags":[],)"
                R"("compatibility":[],"changelog":[],"bundle_items":[],"included_in":[],)"
                R"("source":)" +
                kLiveJson + "}");

  // A copy of the empty detail with every list filled, checking the nested record format of each
  // list.
  ProductDetail full = detail;
  full.gallery = {{"media/1.png", "Uno", "dnvmedia://localhost/media/1.png"}};
  full.requirements = {"macOS 11"};
  full.tags = {"room-verb"};
  full.compatibility = {{Os::macos, Arch::arm64, "11", "1.0.0", Channel::stable, true}};
  full.changelog = {{"1.0.0", Channel::stable, "2026-01-02T03:04:05Z", std::nullopt}};
  full.bundle_items = {{"a", "A"}};
  full.included_in = {{"b", "B"}};
  EXPECT_EQ(to_json_text(full),
            R"({"card":)" + kBundleCard +
                R"(,"description":{"blocks":[]},)"
                R"("gallery":[{"reference":"media/1.png","alt":"Uno",)"
                R"("url":"dnvmedia://localhost/media/1.png"}],"requirements":["macOS 11"],)"
                R"("tags":["room-verb"],"compatibility":[{"os":"macos","arch":"arm64",)"
                R"("min_os":"11","version":"1.0.0","channel":"stable","this_machine":true}],)"
                R"("changelog":[{"version":"1.0.0","channel":"stable",)"
                R"("published_at":"2026-01-02T03:04:05Z","notes":null}],)"
                R"("bundle_items":[{"product_id":"a","title":"A"}],)"
                R"("included_in":[{"product_id":"b","title":"B"}],"source":)" +
                kLiveJson + "}");
}

// min_os is optional and is written as null when absent. A prerelease version string passes
// through unchanged.
TEST(PlatformSupport, GoldenJson) {
  EXPECT_EQ(to_json_text(PlatformSupport{Os::macos, Arch::universal, "11.0", "2.0.0",
                                         Channel::stable, true}),
            R"({"os":"macos","arch":"universal","min_os":"11.0","version":"2.0.0",)"
            R"("channel":"stable","this_machine":true})");
  EXPECT_EQ(to_json_text(PlatformSupport{Os::windows, Arch::x64, std::nullopt, "2.1.0-beta.1",
                                         Channel::beta, false}),
            R"({"os":"windows","arch":"x64","min_os":null,"version":"2.1.0-beta.1",)"
            R"("channel":"beta","this_machine":false})");
}

// Notes are optional rich text, written as a block tree. In "a\n**b**" the newline becomes a
// line_break inside the paragraph and the starred text becomes a strong node.
TEST(ChangelogEntry, NotesAreRichTextOrNull) {
  ChangelogEntry entry{"1.0.0", Channel::stable, "2026-01-02T03:04:05Z", std::nullopt};
  EXPECT_EQ(to_json_text(entry),
            R"({"version":"1.0.0","channel":"stable","published_at":"2026-01-02T03:04:05Z",)"
            R"("notes":null})");
  entry.notes = dunverra_core::rich_text::parse("a\n**b**");
  EXPECT_EQ(
      to_json_text(entry),
      R"({"version":"1.0.0","channel":"stable","published_at":"2026-01-02T03:04:05Z",)"
      R"("notes":{"blocks":[{"type":"paragraph","content":[{"type":"text","text":"a"},)"
      R"({"type":"line_break"},{"type":"strong","content":[{"type":"text","text":"b"}]}]}]}})");
}

// The trailing byte 0xe8 is not valid UTF-8 on its own, so the writer replaces it with U+FFFD
// instead of refusing the entry.
TEST(ChangelogEntry, NotesThatAreNotUtf8AreWrittenLossily) {
  ChangelogEntry entry{"1.0.0", Channel::stable, "2026-01-02T03:04:05Z",
                       dunverra_core::rich_text::parse("caff\xe8")};
  EXPECT_NE(to_json_text(entry).find("{\"type\":\"text\",\"text\":\"caff\uFFFD\"}"),
            std::string::npos);
}

// An empty title is written as "", not null.
TEST(BundleItem, GoldenJson) {
  EXPECT_EQ(
      to_json_text(std::vector<BundleItem>{{"aurora-verb", "Aurora Verb"}, {"x", ""}}),
      R"([{"product_id":"aurora-verb","title":"Aurora Verb"},{"product_id":"x","title":""}])");
}

// Fields left unset keep their defaults: the optionals are written as null and featured as false.
TEST(AnnouncementView, OptionalFieldsAreNullWhenEmpty) {
  using namespace dunverra_core::manifest::announcement;
  AnnouncementView view;
  view.announcement_id = "spring-sale";
  view.kind = AnnouncementKind::maintenance;
  view.title = "Manutenzione";
  view.body = dunverra_core::rich_text::parse("Servizio *sospeso*.");
  view.starts_at = "2026-10-23T12:00:00Z";
  const std::string body =
      R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"Servizio "},)"
      R"({"type":"emphasis","content":[{"type":"text","text":"sospeso"}]},)"
      R"({"type":"text","text":"."}]}]})";
  EXPECT_EQ(to_json_text(view),
            R"({"announcement_id":"spring-sale","kind":"maintenance","title":"Manutenzione",)"
            R"("body":)" +
                body +
                R"(,"product_id":null,"link":null,"image":null,"featured":false,)"
                R"("starts_at":"2026-10-23T12:00:00Z","ends_at":null})");

  view.kind = AnnouncementKind::new_product;
  view.product_id = "aurora-verb";
  // The link variant is written as an object tagged by "kind": external with a url, or product
  // with a product_id.
  view.link = AnnouncementLink{ExternalLink{"https://dunverra.com/aurora"}};
  view.image = common::MediaRef{"media/a.webp", "Aurora", "dnvmedia://localhost/media/a.webp"};
  view.featured = true;
  view.ends_at = "2026-11-01T00:00:00Z";
  EXPECT_EQ(to_json_text(std::vector<AnnouncementView>{view}),
            R"([{"announcement_id":"spring-sale","kind":"new_product","title":"Manutenzione",)"
            R"("body":)" +
                body +
                R"(,"product_id":"aurora-verb",)"
                R"("link":{"kind":"external","url":"https://dunverra.com/aurora"},)"
                R"("image":{"reference":"media/a.webp","alt":"Aurora",)"
                R"("url":"dnvmedia://localhost/media/a.webp"},"featured":true,)"
                R"("starts_at":"2026-10-23T12:00:00Z","ends_at":"2026-11-01T00:00:00Z"}])");
  view.link = AnnouncementLink{ProductLink{"aurora-verb"}};
  EXPECT_NE(to_json_text(view).find(R"("link":{"kind":"product","product_id":"aurora-verb"})"),
            std::string::npos);
}

// media_ref builds the reference from a catalog item's reference and alt and leaves the url empty,
// so it is written as null.
TEST(MediaRef, FromACatalogItemHasNoAddressYet) {
  const auto media = common::media_ref({"media/icon.png", "Icona"});
  EXPECT_EQ(to_json_text(media), R"({"reference":"media/icon.png","alt":"Icona","url":null})");
}

}  // namespace
}  // namespace dunverra_ipc::launcher
