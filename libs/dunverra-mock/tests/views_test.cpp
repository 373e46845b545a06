/*
 * Tests for the mock view builders: media references resolved against a base, platform lists, rich
 * text with links kept or removed, product cards with badges and actions, compatibility rows,
 * changelog entries, announcement views and product detail pages. Each fixture starts as a JSON
 * document with defaults, is patched with a test's changes, and is then read through the catalog's
 * own readers, so test data passes the same parsing as real records. A shared CardContext fixes
 * the host, the current time and the link and beta switches. Most checks compare the exact JSON
 * text from to_json_text, so field order and null output are pinned too.
 */
#include "dunverra/mock/views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dunverra/ipc/json.hpp"

namespace {

using dunverra_core::actions::Entitlement;
using dunverra_core::actions::LibraryState;
using dunverra_core::actions::PrimaryAction;
using dunverra_core::actions::ReasonCode;
using dunverra_core::manifest::announcement::Announcement;
using dunverra_core::manifest::product::Product;
using dunverra_core::manifest::release::Channel;
using dunverra_core::manifest::release::ReleaseManifest;
using dunverra_core::target::Arch;
using dunverra_core::target::Os;
using dunverra_ipc::json::to_json_text;
using dunverra_ipc::launcher::BundleItem;
using dunverra_ipc::launcher::PlatformSupport;
using namespace dunverra_mock::views;
using Json = nlohmann::json;

// Used both as every artifact's sha256 and as the name part of media references; only references
// of the form "media/" followed by a name like this get a URL in the tests below.
constexpr const char* KEY = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Media base used by most tests; the expected URLs are this string joined directly to the
// reference, with nothing inserted between them.
constexpr const char* BASE = "dnvmedia://localhost/";
// Markdown body with an emphasised link between two plain runs; with links off, the expected
// output keeps the emphasis and its text but drops the link wrapper around it.
constexpr const char* LINKED = "Prima [*vedi*](https://www.dunverra.com/prodotti/demo) dopo";

// --- Records built through the catalog's own readers ----------------------------

Product product(const std::string& id, const Json& changes = Json::object()) {
  // Defaults describe a published paid plugin with two formats, an icon reference outside "media/"
  // and an empty gallery, so its card gets no icon URL unless a test patches media.
  Json doc = {
      {"schema_version", 1},
      {"product_id", id},
      {"title", "Titolo " + id},
      {"kind", "plugin"},
      {"category", "eq"},
      {"access", "paid"},
      {"status", "published"},
      {"summary", "Riassunto"},
      {"description", "Descrizione"},
      {"formats", {"vst3", "au"}},
      {"media",
       {{"icon", {{"reference", "demo/icon.png"}, {"alt", "Icona"}}}, {"gallery", Json::array()}}},
  };
  // merge_patch follows JSON Merge Patch: nested objects merge key by key, arrays and scalars are
  // replaced whole, and a null value deletes the key, so a patched "media" object swaps the icon
  // but keeps any sibling keys.
  doc.merge_patch(changes);
  auto read = dunverra_core::manifest::product::product_from_value(doc);
  // EXPECT_TRUE does not stop the test, so the reader's error text is streamed into the failure
  // message to show why a fixture was rejected.
  EXPECT_TRUE(read) << to_string(read.error());
  return read.value();
}

// Builds one artifact entry: Windows gets format zip and any other OS gets pkg, and
// download_reference joins os and arch, e.g. ("macos", "arm64") gives "pkg/macos-arm64".
Json artifact(const std::string& os, const std::string& arch,
              const std::optional<std::string>& min_os = std::nullopt) {
  Json a = {{"os", os},
            {"arch", arch},
            {"format", os == "windows" ? "zip" : "pkg"},
            {"install_method", "approved-installer-adapter"},
            {"size_bytes", 1000},
            {"sha256", KEY},
            {"download_reference", "pkg/" + os + "-" + arch}};
  // min_os is written only when given, so the key is absent rather than null; compatibility rows
  // then carry std::nullopt for it.
  if (min_os) a["min_os"] = *min_os;
  return a;
}

ReleaseManifest release(const std::string& version, const std::vector<Json>& artifacts,
                        const Json& changes = Json::object()) {
  // All releases share the product id and publish time unless changes override them.
  Json doc = {{"schema_version", 1},
              {"product_id", "demo-eq"},
              {"version", version},
              {"channel", version.find('-') == std::string::npos ? "stable" : "beta"},
              {"published_at", "2026-01-02T03:04:05Z"},
              {"artifacts", artifacts}};
  doc.merge_patch(changes);
  auto read = dunverra_core::manifest::release::release_manifest_from_value(doc);
  EXPECT_TRUE(read) << to_string(read.error());
  return read.value();
}

Announcement announcement(const Json& changes) {
  // Defaults: a featured, published news item for all audiences, with LINKED as the body and a
  // start time before the context's clock; it has no link, image or end unless a test patches them
  // in.
  Json doc = {{"schema_version", 1},
              {"announcement_id", "ann-prova"},
              {"kind", "news"},
              {"status", "published"},
              {"language", "it"},
              {"audience", "all"},
              {"title", "Novità"},
              {"body", LINKED},
              {"featured", true},
              {"priority", 10},
              {"starts_at", "2026-10-01T08:00:00Z"}};
  doc.merge_patch(changes);
  auto read = dunverra_core::manifest::announcement::announcement_from_value(doc);
  EXPECT_TRUE(read) << to_string(read.error());
  return read.value();
}

// A Mac with Apple silicon on macOS 14.5.
CardContext context(bool links_allowed = true, bool allow_beta = false) {
  // The clock is set a few days after the listed_at used in the card test, and offline is not a
  // parameter, so tests that need it flip the field on the returned value.
  return {.media_base = BASE,
          .host = {*dunverra_core::target::OsVersion::parse("14.5"), Os::macos,
                   dunverra_core::target::HostArch::arm64},
          .now = *dunverra_core::time::UtcTimestamp::parse("2026-10-23T12:00:00Z"),
          .allow_beta = allow_beta,
          .offline = false,
          .links_allowed = links_allowed};
}

// --- media_ref, platforms -------------------------------------------------------

TEST(MediaRef, UrlOnlyForMediaReferencesWithABase) {
  // Each case pairs a reference and a base with the URL media_ref should produce, or none.
  struct Case {
    std::string reference;
    MediaBase base;
    std::optional<std::string> url;
  };
  // The only reference form here that earns a URL: the "media/" prefix followed by a name and an
  // extension.
  const std::string key = std::string("media/") + KEY + ".webp";
  // The cases check, in turn: no base gives no URL, a demo path gives none, a capitalised "Media/"
  // gives none so the prefix match is case-sensitive, and "mediafile.png" gives none so the prefix
  // must include the slash.
  const std::vector<Case> cases{
      {key, BASE, std::string(BASE) + key},
      {key, std::nullopt, std::nullopt},
      {"demo/velluto/icon.png", BASE, std::nullopt},
      {"Media/" + std::string(KEY) + ".webp", BASE, std::nullopt},
      {"mediafile.png", BASE, std::nullopt},
      // Nothing is added, escaped or normalised.
      {"media/a b.png", "x:", std::string("x:media/a b.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    // The reference and alt text come back unchanged in every case; only url depends on the prefix
    // and the base.
    const auto media = media_ref({c.reference, "Testo"}, c.base);
    EXPECT_EQ(media.reference, c.reference);
    EXPECT_EQ(media.alt, "Testo");
    EXPECT_EQ(media.url, c.url);
  }
}

// platforms yields each OS once, Windows ahead of macOS, whatever order the releases arrive in.
TEST(Platforms, WindowsBeforeMacosWhateverTheOrder) {
  struct Case {
    const char* name;
    std::vector<ReleaseManifest> releases;
    std::vector<Os> want;
  };
  // Two macOS arches in one release still give a single macos entry, and a beta release's Windows
  // build counts as well.
  const std::vector<Case> cases{
      {"none", {}, {}},
      {"macos only",
       {release("1.0.0", {artifact("macos", "arm64"), artifact("macos", "x64")})},
       {Os::macos}},
      {"macos listed first",
       {release("1.0.0", {artifact("macos", "arm64")}),
        release("2.0.0-beta.1", {artifact("windows", "x64")})},
       {Os::windows, Os::macos}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platforms(c.releases), c.want);
  }
}

// --- rich text --------------------------------------------------------------------

TEST(Rich, LinksLeaveTheirTextWhenNotAllowed) {
  struct Case {
    std::string text;
    bool links_allowed;
    std::string json;
  };
  // With links off, the link node is replaced by its own content, so the emphasis moves up into
  // the paragraph between the two plain runs.
  const std::vector<Case> cases{
      {LINKED, false,
       R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"Prima "},)"
       R"({"type":"emphasis","content":[{"type":"text","text":"vedi"}]},)"
       R"({"type":"text","text":" dopo"}]}]})"},
      {LINKED, true,
       R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"Prima "},)"
       R"({"type":"link","href":"https://www.dunverra.com/prodotti/demo","content":)"
       R"([{"type":"emphasis","content":[{"type":"text","text":"vedi"}]}]},)"
       R"({"type":"text","text":" dopo"}]}]})"},
      // Inside strong text, in every item of a list.
      {"- **[uno](https://dunverra.help/a)**\n- [due](https://dunverra.help/b)", false,
       R"({"blocks":[{"type":"list","ordered":false,"items":[)"
       R"([{"type":"strong","content":[{"type":"text","text":"uno"}]}],)"
       R"([{"type":"text","text":"due"}]]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_json_text(rich(c.text, c.links_allowed)), c.json);
  }
}

// A link nested inside another link: unlink splices each link's content into its parent list
// recursively.
TEST(Unlink, SplicesNestedLinksInPlace) {
  namespace rt = dunverra_core::rich_text;
  const auto text = [](const char* t) { return rt::Inline{rt::Text{t}}; };
  rt::InlineList inner{text("b"), rt::Inline{rt::LineBreak{}}};
  rt::InlineList outer{text("a"), rt::Inline{rt::Link{"https://dunverra.com/i", inner}}};
  // The list starts as [outer link, "c"], with outer holding "a" and an inner link holding "b" and
  // a line break.
  rt::InlineList list{rt::Inline{rt::Link{"https://dunverra.com/o", outer}}, text("c")};
  unlink(list);
  // Flattened in place to "a", "b", line break, "c": four nodes, and the original order is kept.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(std::get<rt::Text>(list[0].node).text, "a");
  EXPECT_EQ(std::get<rt::Text>(list[1].node).text, "b");
  EXPECT_TRUE(std::holds_alternative<rt::LineBreak>(list[2].node));
  EXPECT_EQ(std::get<rt::Text>(list[3].node).text, "c");
}

// --- product cards ----------------------------------------------------------------

TEST(ProductCard, CopiesTheProductAndItsDerivedFields) {
  // The patches list the product a few days before the context's clock, make it free, give it a
  // site page, and move its icon under "media/" so the icon gets a URL.
  const Product p = product(
      "demo-eq", {{"listed_at", "2026-10-20T09:00:00Z"},
                  {"access", "free"},
                  {"site_url", "https://www.dunverra.com/prodotti/demo-eq"},
                  {"media",
                   {{"icon", {{"reference", std::string("media/") + KEY + ".png"}, {"alt", "I"}}},
                    {"gallery", Json::array()}}}});
  // The only release is a beta with Windows and macOS builds, which drives both the platform list
  // and the beta badge.
  const std::vector<ReleaseManifest> releases{
      release("0.1.0-beta.1", {artifact("windows", "x64"), artifact("macos", "arm64")})};
  // An empty Ownership is passed, so only the card's copied and derived fields are checked here.
  const auto card = product_card(p, releases, context(), {});
  EXPECT_EQ(to_json_text(card.formats), R"(["vst3","au"])");
  EXPECT_EQ(to_json_text(card.platforms), R"(["windows","macos"])");
  EXPECT_EQ(card.icon.url, std::string(BASE) + "media/" + KEY + ".png");
  // Listed three days ago, only beta releases, free.
  EXPECT_EQ(to_json_text(card.badges), R"(["new","beta","free"])");
  EXPECT_EQ(card.listed_at, "2026-10-20T09:00:00Z");
  EXPECT_EQ(card.site_url, "https://www.dunverra.com/prodotti/demo-eq");
  EXPECT_EQ(card.title, "Titolo demo-eq");
  EXPECT_EQ(card.summary, "Riassunto");

  // With no listed_at, no site_url, no releases and a demo icon, each derived field is empty or
  // null.
  const auto bare = product_card(product("demo-nudo"), {}, context(), {});
  EXPECT_EQ(bare.listed_at, std::nullopt);
  EXPECT_EQ(bare.site_url, std::nullopt);
  EXPECT_TRUE(bare.platforms.empty());
  EXPECT_EQ(bare.icon.url, std::nullopt);
}

// The ownership and the context reach the actions decision.
TEST(ProductCard, ActionsFollowOwnershipAndContext) {
  const Product p = product("demo-eq", {{"site_url", "https://www.dunverra.com/prodotti/demo-eq"}});
  const std::vector<ReleaseManifest> releases{release("2.0.0", {artifact("macos", "arm64")})};
  const auto v1 = *dunverra_core::version::parse_version("1.0.0");
  struct Case {
    const char* name;
    Ownership ownership;
    bool links_allowed;
    LibraryState state;
    PrimaryAction primary;
    ReasonCode reason;
    bool site_url;
  };
  // Ownership is given by position: an optional installed version, a numeric activity code and an
  // entitlement. Version 1.0.0 against the 2.0.0 release makes the product updatable.
  const std::vector<Case> cases{
      {"not owned, site page",
       {std::nullopt, 0, Entitlement::not_owned},
       true,
       LibraryState::not_owned,
       PrimaryAction::buy_on_site,
       ReasonCode::not_owned,
       true},
      // Without links the product counts as having no site page.
      {"not owned, links hidden",
       {std::nullopt, 0, Entitlement::not_owned},
       false,
       LibraryState::not_owned,
       PrimaryAction::buy_on_site,
       ReasonCode::no_site_page,
       false},
      {"owned, ready",
       {std::nullopt, 0, Entitlement::active},
       true,
       LibraryState::owned,
       PrimaryAction::install,
       ReasonCode::ready_to_install,
       true},
      {"owned, older installed",
       {v1, 0, Entitlement::active},
       true,
       LibraryState::updatable,
       PrimaryAction::update,
       ReasonCode::update_available,
       true},
      {"downloading",
       {std::nullopt, 2, Entitlement::active},
       true,
       LibraryState::owned,
       PrimaryAction::pause,
       ReasonCode::download_in_progress,
       true},
      {"paused",
       {std::nullopt, 3, Entitlement::active},
       true,
       LibraryState::owned,
       PrimaryAction::resume,
       ReasonCode::download_paused,
       true},
      {"failed",
       {std::nullopt, 6, Entitlement::active},
       true,
       LibraryState::owned,
       PrimaryAction::retry,
       ReasonCode::download_failed,
       true},
      {"unknown activity code",
       {std::nullopt, 200, Entitlement::active},
       true,
       LibraryState::owned,
       PrimaryAction::install,
       ReasonCode::ready_to_install,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto card = product_card(p, releases, context(c.links_allowed), c.ownership);
    EXPECT_EQ(card.actions.state, c.state);
    EXPECT_EQ(card.actions.primary.action, c.primary);
    EXPECT_EQ(card.actions.reason.code(), c.reason);
    // site_url on the card is present exactly when links are allowed, since the product always has
    // one.
    EXPECT_EQ(card.site_url.has_value(), c.site_url);
  }
}

TEST(ProductCard, OfflineAndBetaComeFromTheContext) {
  const Product p = product("demo-eq");
  // The only release is a beta, so whether it counts depends on allow_beta in the context.
  const std::vector<ReleaseManifest> releases{
      release("1.0.0-beta.1", {artifact("macos", "arm64")})};
  const Ownership owned{std::nullopt, 0, Entitlement::active};
  // Without allow_beta, an owned product with only a beta release has beta_only as its reason.
  EXPECT_EQ(product_card(p, releases, context(true, false), owned).actions.reason.code(),
            ReasonCode::beta_only);
  EXPECT_EQ(product_card(p, releases, context(true, true), owned).actions.primary.action,
            PrimaryAction::install);
  // Offline keeps the install action but disables it and reports offline as the reason, so the
  // action is still shown while the reason explains why it cannot run.
  auto offline = context(true, true);
  offline.offline = true;
  const auto actions = product_card(p, releases, offline, owned).actions;
  EXPECT_EQ(actions.primary.action, PrimaryAction::install);
  EXPECT_FALSE(actions.primary.enabled);
  EXPECT_EQ(actions.reason.code(), ReasonCode::offline);
}

// --- compatibility, changelog ---------------------------------------------------------

PlatformSupport row(Os os, Arch arch, std::optional<std::string> min_os, std::string version,
                    Channel channel, bool this_machine) {
  // Arguments go in the aggregate's field order: os, arch, min_os, version, channel, this_machine.
  return {os, arch, std::move(min_os), std::move(version), channel, this_machine};
}

// Each os and arch pair gets one row, taken from the newest release the channel setting admits.
// this_machine is set only on the row whose pair matches the host's exact arch.
TEST(Compatibility, OneRowPerPairFromTheNewestCandidate) {
  struct Case {
    const char* name;
    std::vector<ReleaseManifest> releases;
    bool allow_beta;
    std::vector<PlatformSupport> want;
  };
  const auto stable_both = release(
      "1.0.0", {artifact("macos", "arm64", "11.0"), artifact("windows", "x64", "10.0.19041")});
  const auto beta_mac = release("2.0.0-beta.1", {artifact("macos", "arm64", "12.0")});
  // In every case, rows follow the order in which pairs are first met, walking the releases from
  // newest to oldest.
  const std::vector<Case> cases{
      {"no releases", {}, true, {}},
      {"beta not allowed",
       {stable_both, beta_mac},
       false,
       {row(Os::macos, Arch::arm64, "11.0", "1.0.0", Channel::stable, true),
        row(Os::windows, Arch::x64, "10.0.19041", "1.0.0", Channel::stable, false)}},
      {"beta allowed",
       {stable_both, beta_mac},
       true,
       {row(Os::macos, Arch::arm64, "12.0", "2.0.0-beta.1", Channel::beta, true),
        row(Os::windows, Arch::x64, "10.0.19041", "1.0.0", Channel::stable, false)}},
      {"same pair twice, older listed last",
       {release("1.10.0", {artifact("macos", "arm64")}),
        release("1.9.0", {artifact("macos", "arm64"), artifact("macos", "x64")})},
       false,
       {row(Os::macos, Arch::arm64, std::nullopt, "1.10.0", Channel::stable, true),
        row(Os::macos, Arch::x64, std::nullopt, "1.9.0", Channel::stable, false)}},
      {"arm64 and universal in one release",
       {release("1.0.0", {artifact("macos", "universal"), artifact("macos", "arm64")})},
       false,
       {row(Os::macos, Arch::universal, std::nullopt, "1.0.0", Channel::stable, false),
        row(Os::macos, Arch::arm64, std::nullopt, "1.0.0", Channel::stable, true)}},
      // The host gets 1.0.0's build, but the row for its pair comes from 2.0.0,
      // which needs a newer macOS: no row is this machine's.
      {"newest needs a newer OS",
       {release("1.0.0", {artifact("macos", "arm64", "11.0")}),
        release("2.0.0", {artifact("macos", "arm64", "15.0")})},
       false,
       {row(Os::macos, Arch::arm64, "15.0", "2.0.0", Channel::stable, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compatibility(c.releases, context(true, c.allow_beta)), c.want);
  }
}

// Card platforms count beta releases even when beta is not allowed, while the compatibility table
// leaves the beta Windows build out.
TEST(Compatibility, BetaOnlyWindowsBuildShowsOnTheCardButNotInTheTable) {
  const std::vector<ReleaseManifest> releases{
      release("1.0.0", {artifact("macos", "arm64")}),
      release("2.0.0-beta.1", {artifact("windows", "x64")})};
  const auto card = product_card(product("demo-eq"), releases, context(true, false), {});
  EXPECT_EQ(card.platforms, (std::vector<Os>{Os::windows, Os::macos}));
  EXPECT_EQ(compatibility(releases, context(true, false)),
            std::vector<PlatformSupport>{
                row(Os::macos, Arch::arm64, std::nullopt, "1.0.0", Channel::stable, true)});
}

// The changelog lists every release in version order, newest first, whatever order they are passed
// in.
TEST(Changelog, EveryReleaseNewestFirst) {
  const std::vector<ReleaseManifest> releases{
      release("1.9.0", {artifact("macos", "arm64")},
              {{"notes", LINKED}, {"published_at", "2026-01-01T00:00:00.5Z"}}),
      release("2.0.0-beta.1", {artifact("macos", "arm64")}),
      release("1.10.0", {artifact("macos", "arm64")}),
  };
  const std::string text = R"({"blocks":[{"type":"paragraph","content":[)"
                           R"({"type":"text","text":"Prima "},{"type":"emphasis","content":)"
                           R"([{"type":"text","text":"vedi"}]},{"type":"text","text":" dopo"}]}]})";
  // Beta releases are listed even when the channel setting is stable.
  EXPECT_EQ(
      to_json_text(changelog(releases, false)),
      R"([{"version":"2.0.0-beta.1","channel":"beta","published_at":"2026-01-02T03:04:05Z","notes":null},)"
      R"({"version":"1.10.0","channel":"stable","published_at":"2026-01-02T03:04:05Z","notes":null},)"
      R"({"version":"1.9.0","channel":"stable","published_at":"2026-01-01T00:00:00.5Z","notes":)" +
          text + "}]");
  // The second argument allows links: with it set, the notes keep their link node.
  EXPECT_NE(to_json_text(changelog(releases, true)).find(R"("type":"link")"), std::string::npos);
}

// --- announcements --------------------------------------------------------------------

TEST(AnnouncementView, WrittenAsTheFrontEndReadsIt) {
  // Matches the output of rich(LINKED, false), since the announcement body goes through the same
  // link rule.
  const std::string body_unlinked =
      R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"Prima "},)"
      R"({"type":"emphasis","content":[{"type":"text","text":"vedi"}]},)"
      R"({"type":"text","text":" dopo"}]}]})";
  struct Case {
    const char* name;
    Json changes;
    bool links_allowed;
    std::string json;
  };
  // Status, language, audience, priority and schema_version never appear in the output; only the
  // fields listed in the expected strings do.
  const std::vector<Case> cases{
      {"external link hidden, no image, no end",
       {{"link", {{"kind", "external"}, {"url", "https://www.dunverra.com/desktop"}}}},
       false,
       R"({"announcement_id":"ann-prova","kind":"news","title":"Novità","body":)" + body_unlinked +
           R"(,"product_id":null,"link":null,"image":null,"featured":true,)"
           R"("starts_at":"2026-10-01T08:00:00Z","ends_at":null})"},
      {"product link kept, image under media, end",
       {{"kind", "update"},
        {"product_id", "demo-eq"},
        {"link", {{"kind", "product"}, {"product_id", "demo-eq"}}},
        {"image", {{"reference", "media/" + std::string(KEY) + ".jpg"}, {"alt", "Banner"}}},
        {"featured", false},
        {"ends_at", "2026-11-11T08:00:00.250Z"}},
       false,
       R"({"announcement_id":"ann-prova","kind":"update","title":"Novità","body":)" +
           body_unlinked +
           R"(,"product_id":"demo-eq","link":{"kind":"product","product_id":"demo-eq"},)"
           R"("image":{"reference":"media/)" +
           KEY + R"(.jpg","alt":"Banner","url":"dnvmedia://localhost/media/)" + KEY +
           R"(.jpg"},"featured":false,"starts_at":"2026-10-01T08:00:00Z",)"
           R"("ends_at":"2026-11-11T08:00:00.250Z"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json_text(announcement_view(announcement(c.changes), BASE, c.links_allowed)),
              c.json);
  }
  // Allowed, the external link and the body's link stay; a demo image gets no URL.
  const auto shown = announcement_view(
      announcement({{"link", {{"kind", "external"}, {"url", "https://www.dunverra.com/desktop"}}},
                    {"image", {{"reference", "demo/announcements/x.png"}, {"alt", "B"}}}}),
      BASE, true);
  EXPECT_EQ(to_json_text(shown.link),
            R"({"kind":"external","url":"https://www.dunverra.com/desktop"})");
  EXPECT_NE(to_json_text(shown.body).find(R"("type":"link")"), std::string::npos);
  ASSERT_TRUE(shown.image);
  EXPECT_EQ(shown.image->url, std::nullopt);
}

// --- product pages --------------------------------------------------------------------

TEST(ProductDetail, BundleRowsComeFromTheWholeProductList) {
  // demo-suite lists demo-gone, which is missing from this list, and demo-hidden; demo-hidden is
  // also listed by demo-mini.
  const std::vector<Product> all{
      product("demo-suite", {{"kind", "bundle"}, {"bundle_items", {"demo-gone", "demo-hidden"}}}),
      product("demo-hidden", {{"status", "hidden"}}),
      product("demo-mini", {{"kind", "bundle"}, {"bundle_items", {"demo-eq", "demo-hidden"}}}),
      product("demo-eq"),
  };
  // The data source is only carried through to the page; the other detail test checks it comes
  // back equal.
  const dunverra_ipc::common::DataSource source{true, false, "2026-10-23T12:00:00Z",
                                                dunverra_ipc::common::DataOrigin::Embedded};

  const auto suite = product_detail(all[0], {}, all, context(), {}, source);
  // An item missing from the full list is dropped, but a hidden product still gets a row with its
  // title.
  EXPECT_EQ(suite.bundle_items, (std::vector<BundleItem>{{"demo-hidden", "Titolo demo-hidden"}}));
  EXPECT_TRUE(suite.included_in.empty());

  const auto hidden = product_detail(all[1], {}, all, context(), {}, source);
  EXPECT_TRUE(hidden.bundle_items.empty());
  // included_in names every bundle that lists this product, in the order of the full list.
  EXPECT_EQ(hidden.included_in, (std::vector<BundleItem>{{"demo-suite", "Titolo demo-suite"},
                                                         {"demo-mini", "Titolo demo-mini"}}));
}

TEST(ProductDetail, PageFieldsFollowTheProductAndContext) {
  const Product p = product(
      "demo-eq", {{"description", LINKED},
                  {"site_url", "https://www.dunverra.com/prodotti/demo-eq"},
                  {"requirements", {"macOS 11", "4 GB"}},
                  {"tags", {"eq", "mix"}},
                  {"media",
                   {{"icon", {{"reference", "demo/eq/icon.png"}, {"alt", "I"}}},
                    {"gallery",
                     {{{"reference", "media/" + std::string(KEY) + ".webp"}, {"alt", "Uno"}},
                      {{"reference", "demo/eq/screenshot-2.png"}, {"alt", "Due"}}}}}}});
  const std::vector<ReleaseManifest> releases{
      release("1.0.0", {artifact("macos", "arm64")}, {{"notes", LINKED}})};
  const dunverra_ipc::common::DataSource source{false, true, "2026-10-20T00:00:00Z",
                                                dunverra_ipc::common::DataOrigin::Cache};
  // A one-element span of the product itself serves as the whole product list, and context(false)
  // turns links off.
  const auto detail = product_detail(p, releases, {&p, 1}, context(false), {}, source);

  // Links are not allowed here: the card has no site URL and neither the
  // description nor the release notes keep a link.
  EXPECT_EQ(detail.card.product_id, "demo-eq");
  EXPECT_EQ(detail.card.site_url, std::nullopt);
  EXPECT_EQ(to_json_text(detail.description).find("link"), std::string::npos);
  // Gallery entries keep their order, and each gets a URL only if its reference sits under
  // "media/".
  EXPECT_EQ(to_json_text(detail.gallery),
            R"([{"reference":"media/)" + std::string(KEY) +
                R"(.webp","alt":"Uno","url":"dnvmedia://localhost/media/)" + KEY +
                R"(.webp"},{"reference":"demo/eq/screenshot-2.png","alt":"Due","url":null}])");
  EXPECT_EQ(detail.requirements, (std::vector<std::string>{"macOS 11", "4 GB"}));
  EXPECT_EQ(detail.tags, (std::vector<std::string>{"eq", "mix"}));
  // With beta off and one stable macOS arm64 release, the table has a single row, and it is marked
  // as the host's.
  EXPECT_EQ(detail.compatibility,
            std::vector<PlatformSupport>{
                row(Os::macos, Arch::arm64, std::nullopt, "1.0.0", Channel::stable, true)});
  ASSERT_EQ(detail.changelog.size(), 1u);
  ASSERT_TRUE(detail.changelog[0].notes);
  EXPECT_EQ(to_json_text(*detail.changelog[0].notes).find("link"), std::string::npos);
  EXPECT_EQ(detail.source, source);
}

}  // namespace
