#include "dunverra/ipc/launcher/feed_records.hpp"

#include <gtest/gtest.h>

#include "dunverra/testing/print_expected.hpp"

namespace dunverra_ipc::launcher {
namespace {

using dunverra_core::manifest::release::Channel;
using dunverra_core::target::Arch;
using dunverra_core::target::Os;
using json::to_json_text;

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

TEST(ChangelogEntry, NotesThatAreNotUtf8AreWrittenLossily) {
  ChangelogEntry entry{"1.0.0", Channel::stable, "2026-01-02T03:04:05Z",
                       dunverra_core::rich_text::parse("caff\xe8")};
  EXPECT_NE(to_json_text(entry).find("{\"type\":\"text\",\"text\":\"caff\uFFFD\"}"),
            std::string::npos);
}

TEST(BundleItem, GoldenJson) {
  EXPECT_EQ(
      to_json_text(std::vector<BundleItem>{{"aurora-verb", "Aurora Verb"}, {"x", ""}}),
      R"([{"product_id":"aurora-verb","title":"Aurora Verb"},{"product_id":"x","title":""}])");
}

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

TEST(MediaRef, FromACatalogItemHasNoAddressYet) {
  const auto media = common::media_ref({"media/icon.png", "Icona"});
  EXPECT_EQ(to_json_text(media), R"({"reference":"media/icon.png","alt":"Icona","url":null})");
}

}  // namespace
}  // namespace dunverra_ipc::launcher
