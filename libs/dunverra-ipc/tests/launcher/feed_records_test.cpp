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

TEST(BundleItem, GoldenJson) {
  EXPECT_EQ(
      to_json_text(std::vector<BundleItem>{{"aurora-verb", "Aurora Verb"}, {"x", ""}}),
      R"([{"product_id":"aurora-verb","title":"Aurora Verb"},{"product_id":"x","title":""}])");
}

TEST(MediaRef, FromACatalogItemHasNoAddressYet) {
  const auto media = common::media_ref({"media/icon.png", "Icona"});
  EXPECT_EQ(to_json_text(media), R"({"reference":"media/icon.png","alt":"Icona","url":null})");
}

}  // namespace
}  // namespace dunverra_ipc::launcher
