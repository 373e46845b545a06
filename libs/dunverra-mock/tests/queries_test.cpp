/*
 * Exercises the mock launcher queries (home feed, catalog, library, product page, announcement
 * visibility and the search needle) against a fixed instant and a fixed Apple-silicon Mac. A Shelf
 * holds the state a query reads as plain containers and turns it into a QueryContext whose lookups
 * capture the shelf by pointer. A shelf must therefore outlive every context made from it, and a
 * context must be rebuilt after session or beta changes. Records are written as JSON and passed
 * through the catalog's own readers, so only manifests those readers accept enter a test. The
 * first group runs on the embedded demo dataset; the second builds small cases at the rules'
 * bounds.
 */
#include "dunverra/mock/queries.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dunverra/ipc/json.hpp"
#include "dunverra/mock/data.hpp"

namespace {

using dunverra_core::actions::Entitlement;
using dunverra_core::actions::LibraryState;
using dunverra_core::manifest::announcement::Announcement;
using dunverra_core::manifest::product::Category;
using dunverra_core::manifest::product::Product;
using dunverra_core::manifest::product::ProductKind;
using dunverra_core::manifest::release::ReleaseManifest;
using dunverra_core::target::Os;
using dunverra_core::time::UtcTimestamp;
using dunverra_core::version::Version;
using dunverra_ipc::common::DataOrigin;
using dunverra_ipc::common::DataSource;
using dunverra_ipc::common::IpcErrorCode;
using dunverra_ipc::launcher::AnnouncementView;
using dunverra_ipc::launcher::BundleItem;
using dunverra_ipc::launcher::CatalogQuery;
using dunverra_ipc::launcher::CatalogSort;
using dunverra_ipc::launcher::LicenseFilter;
using dunverra_ipc::launcher::LicenseSource;
using dunverra_ipc::launcher::ProductCard;
using dunverra_ipc::launcher::Session;
using namespace dunverra_mock::queries;
using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The clock of every query built here. The news-window and announcement-window cases count their
// bounds from this instant, e.g. thirty days back is 2,592,000 s before it.
constexpr const char* NOW = "2026-10-23T12:00:00Z";
// A string of 64 hex digits, the length of a SHA-256 digest in hex. It serves as every release's
// checksum and, in ContextReachesTheViews, as a media file name.
constexpr const char* KEY = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

UtcTimestamp at(const std::string& text) {
  auto parsed = UtcTimestamp::parse(text);
  // Reports the offending text when a fixture timestamp does not parse.
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

// A Mac with Apple silicon on macOS 14.5.
dunverra_core::target::HostTarget mac() {
  // Releases for macOS are built as "universal", which the product page counts as this arm64
  // machine's build.
  return {*dunverra_core::target::OsVersion::parse("14.5"), Os::macos,
          dunverra_core::target::HostArch::arm64};
}

// The data source handed to every context; queries are expected to copy it unchanged into each
// result's source field.
const DataSource SOURCE{true, false, NOW, DataOrigin::Embedded};

// Projects each item to a string with `id`, keeping order, so ElementsAre checks both membership
// and order.
template <class Item, class Id>
std::vector<std::string> ids(const std::vector<Item>& items, Id id) {
  std::vector<std::string> result;
  for (const Item& item : items) result.push_back(id(item));
  return result;
}
// Overloads for the two row types most tests compare, by product id and by announcement id.
std::vector<std::string> ids(const std::vector<ProductCard>& cards) {
  return ids(cards, [](const ProductCard& card) { return card.product_id; });
}
std::vector<std::string> ids(const std::vector<AnnouncementView>& views) {
  return ids(views, [](const AnnouncementView& view) { return view.announcement_id; });
}

// The catalog state a query reads, as plain maps the test fills; context()
// lends it to a query the way the backend does.
struct Shelf {
  std::vector<Product> products;
  // The transparent std::less<> lets context() look up a std::string_view key without building a
  // std::string.
  std::map<std::string, std::vector<ReleaseManifest>, std::less<>> releases;
  std::vector<Announcement> announcements;
  std::map<std::string, ProductEntitlement, std::less<>> rights;  // absent: not owned
  // Installed versions by product id; a product absent here reads as not installed.
  std::map<std::string, Version, std::less<>> installed;
  // Present means signed in; it also decides which entitlement a product without a stored right
  // gets.
  std::optional<std::string> session_name;
  // Copied into the context, so setting it later needs a fresh context() call.
  bool allow_beta = false;
  // Parsed by at() each time context() runs.
  std::string now = NOW;

  // Appends in call order under the release's product id. Several releases per product are kept,
  // and picking the latest is left to the queries.
  void add_release(ReleaseManifest release) {
    releases[release.product_id].push_back(std::move(release));
  }

  // Builds a new context on every call. The lookup lambdas capture this, so rights, releases and
  // installed versions are read when a query calls them. The fallback entitlement, allow_beta and
  // the clock are fixed when context() runs.
  QueryContext context() const {
    // With a session a missing right means not_owned, without one signed_out; captured by value
    // into entitlement_of.
    const Entitlement absent = session_name ? Entitlement::not_owned : Entitlement::signed_out;
    return {
        .products = products,
        .releases_of = [this](std::string_view id) -> dunverra_mock::views::Releases {
          // Heterogeneous find on the string_view id; an unknown product yields an empty release
          // list.
          auto found = releases.find(id);
          if (found == releases.end()) return {};
          return found->second;
        },
        .announcements = announcements,
        .now = at(now),
        .host = mac(),
        .allow_beta = allow_beta,
        .offline = false,
        .links_allowed = true,
        .media_base = "dnvmedia://localhost/",
        .session_name = session_name,
        .source = SOURCE,
        .entitlement_of = [this, absent](std::string_view id) -> ProductEntitlement {
          // A product with no stored right gets the fallback chosen above, whatever the session.
          auto found = rights.find(id);
          if (found == rights.end()) return {absent, std::nullopt};
          // Rights count only while someone is signed in.
          if (!session_name) return {Entitlement::signed_out, std::nullopt};
          // Signed in with a stored right: its entitlement and license source are returned as
          // stored.
          return found->second;
        },
        .installed_version_of = [this](std::string_view id) -> std::optional<Version> {
          // std::nullopt means not installed.
          auto found = installed.find(id);
          if (found == installed.end()) return std::nullopt;
          return found->second;
        },
        .activity_of = [](std::string_view) { return std::uint8_t{0}; },
    };
  }
};

// The embedded demo dataset, its account's rights and installed versions.
Shelf demo(bool signed_in) {
  auto data = dunverra_mock::data::load_or_stop();
  Shelf shelf;
  shelf.products = std::move(data.products);
  for (auto& release : data.releases) shelf.add_release(std::move(release));
  shelf.announcements = std::move(data.announcements);
  // Each account entitlement is stored as its status and license source, keyed by product id. A
  // later entry with the same id overwrites an earlier one.
  for (const auto& right : data.account.entitlements) {
    shelf.rights[right.product_id] = {right.status, right.source};
  }
  for (auto& [id, version] : data.installed) shelf.installed.emplace(id, std::move(version));
  // Only a signed-in shelf gets a session name, the account's display name. Signed out, the rights
  // stay in the map, but context() reports signed_out for them.
  if (signed_in) shelf.session_name = data.account.display_name;
  return shelf;
}

// --- Records built through the catalog's own readers ----------------------------

Product make_product(const std::string& id, const Json& changes = Json::object()) {
  // A complete published paid plugin record. `changes` is applied as a JSON merge patch: its keys
  // replace these, and a null removes one, as catalog_shelf does with listed_at.
  Json doc = {
      {"schema_version", 1},
      {"product_id", id},
      {"title", "Titolo " + id},
      {"kind", "plugin"},
      {"category", "eq"},
      {"access", "paid"},
      {"status", "published"},
      {"listed_at", "2026-01-01T00:00:00Z"},
      {"summary", "Riassunto"},
      {"description", "Descrizione"},
      {"formats", {"vst3"}},
      {"media",
       {{"icon", {{"reference", "demo/icon.png"}, {"alt", "Icona"}}}, {"gallery", Json::array()}}},
  };
  doc.merge_patch(changes);
  // The reader validates the patched record; a rejected one fails the test with the reader's error
  // text.
  auto read = dunverra_core::manifest::product::product_from_value(doc);
  EXPECT_TRUE(read) << id << ": " << to_string(read.error());
  return read.value();
}

// A release for the test Mac (and Windows) published at `published_at`.
ReleaseManifest make_release(const std::string& id, const std::string& version,
                             const std::string& published_at, const std::string& os = "macos") {
  // A version containing '-' goes on the beta channel, any other on stable. macOS gets a universal
  // pkg, any other os an x64 zip. Each release carries a single artifact.
  Json doc = {{"schema_version", 1},
              {"product_id", id},
              {"version", version},
              {"channel", version.find('-') == std::string::npos ? "stable" : "beta"},
              {"published_at", published_at},
              {"artifacts",
               {{{"os", os},
                 {"arch", os == "macos" ? "universal" : "x64"},
                 {"format", os == "macos" ? "pkg" : "zip"},
                 {"install_method", "approved-installer-adapter"},
                 {"size_bytes", 1000},
                 {"sha256", KEY},
                 {"download_reference", "pkg/" + id}}}}};
  auto read = dunverra_core::manifest::release::release_manifest_from_value(doc);
  EXPECT_TRUE(read) << id << ": " << to_string(read.error());
  return read.value();
}

Announcement make_announcement(const std::string& id, const Json& changes = Json::object()) {
  // A published Italian news item for everyone at priority 10, not featured, starting before NOW
  // and with no end; tests patch only what they vary.
  Json doc = {{"schema_version", 1},
              {"announcement_id", id},
              {"kind", "news"},
              {"status", "published"},
              {"language", "it"},
              {"audience", "all"},
              {"title", "Novità"},
              {"body", "Testo"},
              {"featured", false},
              {"priority", 10},
              {"starts_at", "2026-10-01T08:00:00Z"}};
  doc.merge_patch(changes);
  auto read = dunverra_core::manifest::announcement::announcement_from_value(doc);
  EXPECT_TRUE(read) << id << ": " << to_string(read.error());
  return read.value();
}

std::vector<std::string> visible_ids(const Shelf& shelf) {
  std::vector<std::string> result;
  // Collects the ids in the order visible_announcements returns them.
  for (const Announcement* a : visible_announcements(shelf.context())) {
    result.push_back(a->announcement_id);
  }
  return result;
}

// Every other query field keeps its default, so only the text filter and the sort apply.
CatalogQuery search(const std::string& text, CatalogSort sort = CatalogSort::Newest) {
  CatalogQuery query;
  query.text = text;
  query.sort = sort;
  return query;
}

// Someone is signed in and owns what `rights` says.
Shelf signed_in_shelf() {
  // A session but no rights, products or releases; each test adds what it checks.
  Shelf shelf;
  shelf.session_name = "Prova";
  return shelf;
}

// --- The demo dataset at the demo instant on a Mac --------------------------------

TEST(DemoQueries, HomeFeedSignedIn) {
  const Shelf shelf = demo(true);
  const auto feed = home(shelf.context());

  // The hero row and the announcements row share their first two entries here.
  EXPECT_THAT(ids(feed.hero), ElementsAre("ann-benvenuto", "ann-aurora-gate"));
  // Latest release for this Mac within 30 days; Gelo has no Mac build and
  // Prisma only betas.
  EXPECT_THAT(ids(feed.news),
              ElementsAre("demo-velluto-comp", "demo-aurora-gate", "demo-eco-free"));
  // Unlike news, the new-plugins row keeps Gelo, though Gelo has no Mac build.
  EXPECT_THAT(ids(feed.new_plugins),
              ElementsAre("demo-aurora-gate", "demo-gelo-limiter", "demo-eco-free"));
  // Nimbus is installed and older too, but is missing here because the signed-in account's right
  // to it is revoked; compare the signed-out test.
  EXPECT_THAT(ids(feed.updates), ElementsAre("demo-velluto-comp"));
  // Lampo (pending verification) and Nimbus (revoked) have rights in the map but are absent from
  // this row.
  EXPECT_THAT(ids(feed.your_products),
              ElementsAre("demo-brina-delay", "demo-cometa-synth", "demo-coro-antico",
                          "demo-faro-eq", "demo-orbita-studio", "demo-prisma-beta",
                          "demo-quiete-denoise", "demo-velluto-comp"));
  // The owners' announcement about Velluto shows only to its owner.
  EXPECT_THAT(ids(feed.announcements),
              ElementsAre("ann-benvenuto", "ann-aurora-gate", "ann-velluto-1-2"));
  // The feed carries the context's source unchanged.
  EXPECT_EQ(feed.source, SOURCE);
}

TEST(DemoQueries, HomeFeedSignedOutWithBeta) {
  Shelf shelf = demo(false);
  // Signed out with betas allowed: the beta-channel announcement replaces the owners' Velluto one,
  // and Prisma's beta release now counts as news.
  shelf.allow_beta = true;
  const auto feed = home(shelf.context());

  EXPECT_THAT(ids(feed.announcements),
              ElementsAre("ann-benvenuto", "ann-aurora-gate", "ann-prisma-beta"));
  EXPECT_THAT(ids(feed.news), ElementsAre("demo-velluto-comp", "demo-aurora-gate",
                                          "demo-prisma-beta", "demo-eco-free"));
  // Without a session no product is yours, though the rights map is still filled.
  EXPECT_THAT(feed.your_products, IsEmpty());
  // Installed older versions are updatable whoever is signed in.
  EXPECT_THAT(ids(feed.updates), ElementsAre("demo-nimbus-reverb", "demo-velluto-comp"));
}

TEST(DemoQueries, CatalogOrdersAndSearches) {
  const Shelf shelf = demo(true);
  struct Case {
    CatalogQuery query;
    std::vector<std::string> expected;
  };
  // Queries with several values in one field, and with two fields at once, alongside plain text
  // searches.
  CatalogQuery standalone;
  standalone.kinds = {ProductKind::standalone};
  CatalogQuery windows_reverbs;
  windows_reverbs.os = {Os::windows};
  windows_reverbs.categories = {Category::reverb, Category::modulation};
  CatalogQuery owned_or_free;
  owned_or_free.license = {LicenseFilter::Owned, LicenseFilter::Free};
  owned_or_free.sort = CatalogSort::Title;

  // Each case gives a query and the full expected id list in order; total must equal its length.
  const Case cases[] = {
      {search(""),
       {"demo-aurora-gate", "demo-gelo-limiter", "demo-eco-free", "demo-prisma-beta",
        "demo-lampo-transient", "demo-costellazione-bundle", "demo-quiete-denoise",
        "demo-brina-delay", "demo-scintilla-tuner", "demo-velluto-comp", "demo-orbita-studio",
        "demo-faro-eq", "demo-cometa-synth", "demo-nimbus-reverb",
        // archived last, newest first among them
        "demo-coro-antico", "demo-cenere-flanger"}},
      {search("", CatalogSort::Title),
       {"demo-aurora-gate", "demo-brina-delay", "demo-cometa-synth", "demo-costellazione-bundle",
        "demo-eco-free", "demo-faro-eq", "demo-gelo-limiter", "demo-lampo-transient",
        "demo-nimbus-reverb", "demo-orbita-studio", "demo-prisma-beta", "demo-quiete-denoise",
        "demo-scintilla-tuner", "demo-velluto-comp", "demo-cenere-flanger", "demo-coro-antico"}},
      // Title (Faro EQ), summary ("equalizzatore"), id and tag all count.
      {search("  EQ "), {"demo-costellazione-bundle", "demo-faro-eq"}},
      // The hidden Ombra Verb is a reverb too.
      {search("RIVERBERO"), {"demo-eco-free", "demo-nimbus-reverb"}},
      {search("marea"), {}},  // a draft
      {standalone, {"demo-prisma-beta", "demo-orbita-studio", "demo-cometa-synth"}},
      {windows_reverbs,
       {"demo-eco-free", "demo-nimbus-reverb", "demo-coro-antico", "demo-cenere-flanger"}},
      {owned_or_free,
       {"demo-brina-delay", "demo-cometa-synth", "demo-eco-free", "demo-faro-eq",
        "demo-orbita-studio", "demo-prisma-beta", "demo-quiete-denoise", "demo-velluto-comp",
        "demo-coro-antico"}},
  };
  for (const Case& c : cases) {
    // A fresh context per case; the page's total must equal the number of items returned.
    const auto page = catalog(shelf.context(), c.query);
    EXPECT_THAT(ids(page.items), ElementsAreArray(c.expected)) << "text " << c.query.text;
    EXPECT_EQ(page.total, c.expected.size());
    EXPECT_EQ(page.source, SOURCE);
  }
}

TEST(DemoQueries, LibrarySignedInAndOut) {
  struct Case {
    bool signed_in;
    std::vector<std::string> expected;
    std::vector<std::string> states;  // of the cards: the ownership reached them
  };
  const Case cases[] = {
      {true,
       {"demo-brina-delay", "demo-cometa-synth", "demo-coro-antico", "demo-faro-eq",
        "demo-lampo-transient", "demo-nimbus-reverb", "demo-orbita-studio", "demo-prisma-beta",
        "demo-quiete-denoise", "demo-velluto-comp"},
       {"installed", "installed", "installed", "owned", "pending_verification", "revoked", "owned",
        "not_compatible", "not_compatible", "updatable"}},
      // Signed out only what is installed shows, with the signed-out entitlement.
      {false,
       {"demo-brina-delay", "demo-cometa-synth", "demo-coro-antico", "demo-nimbus-reverb",
        "demo-velluto-comp"},
       {"installed", "installed", "installed", "updatable", "updatable"}},
  };
  for (const Case& c : cases) {
    const Shelf shelf = demo(c.signed_in);
    // The session is the callback's answer, not derived from the shelf. A SignedOut value is
    // returned even in the signed-in case, and library.session must equal it.
    const Session session{Session::SignedOut{true}};
    const auto library = dunverra_mock::queries::library(shelf.context(), [&] { return session; });
    EXPECT_THAT(
        ids(library.items,
            [](const dunverra_ipc::launcher::LibraryItem& item) { return item.card.product_id; }),
        ElementsAreArray(c.expected));
    EXPECT_EQ(library.session, session);
    EXPECT_EQ(library.source, SOURCE);
    for (const auto& item : library.items) {
      if (c.signed_in) {
        // rights.at throws if a listed product has no stored right, so signed in, every listed
        // product, installed ones included, must have one.
        EXPECT_EQ(item.entitlement, shelf.rights.at(item.card.product_id).entitlement);
        EXPECT_EQ(item.license_source, shelf.rights.at(item.card.product_id).license_source);
      } else {
        // Signed out, the context reports signed_out with no license source for every product,
        // installed or not.
        EXPECT_EQ(item.entitlement, Entitlement::signed_out);
        EXPECT_EQ(item.license_source, std::nullopt);
      }
    }
    EXPECT_THAT(ids(library.items,
                    [](const dunverra_ipc::launcher::LibraryItem& item) {
                      // States are compared by their text form, as in the expected lists.
                      return std::string(dunverra_core::to_text(item.card.actions.state));
                    }),
                ElementsAreArray(c.states));
  }
}

TEST(DemoQueries, ProductPage) {
  const Shelf shelf = demo(true);
  // Velluto is installed at 1.1.0 with 1.2.0 out, so its card state is updatable.
  const auto page = product(shelf.context(), "demo-velluto-comp");
  ASSERT_TRUE(page);
  // The card carries this customer's ownership: installed 1.1.0, 1.2.0 out.
  EXPECT_EQ(page->card.product_id, "demo-velluto-comp");
  EXPECT_EQ(page->card.actions.state, LibraryState::updatable);
  EXPECT_EQ(page->card.actions.installed_version->to_string(), "1.1.0");
  EXPECT_EQ(page->card.actions.available_version->to_string(), "1.2.0");
  EXPECT_EQ(page->gallery.size(), 3u);
  // Index 17 must be Velluto's record in the dataset's order; reordering the dataset changes what
  // this compares.
  EXPECT_EQ(page->requirements, shelf.products[17].requirements);
  EXPECT_EQ(page->tags, (std::vector<std::string>{"compressore", "valvole", "mix"}));
  // Velluto has two compatibility rows; only the second is checked in detail.
  ASSERT_EQ(page->compatibility.size(), 2u);
  EXPECT_TRUE(page->compatibility[1].this_machine);  // the universal Mac build of 1.2.0
  EXPECT_EQ(page->compatibility[1].version, "1.2.0");
  // The changelog lists versions newest first.
  EXPECT_THAT(ids(page->changelog,
                  [](const dunverra_ipc::launcher::ChangelogEntry& e) { return e.version; }),
              ElementsAre("1.2.0", "1.1.0", "1.0.0"));
  EXPECT_THAT(page->bundle_items, IsEmpty());
  // Velluto is no bundle, but it is listed as an item of the Costellazione bundle, which names it
  // back in its own bundle_items.
  EXPECT_THAT(page->included_in,
              ElementsAre(BundleItem{"demo-costellazione-bundle", "DEMO Costellazione Bundle"}));
  EXPECT_EQ(page->source, SOURCE);

  const auto bundle = product(shelf.context(), "demo-costellazione-bundle");
  ASSERT_TRUE(bundle);
  // Each bundle item carries the product's id and title.
  EXPECT_THAT(bundle->bundle_items,
              ElementsAre(BundleItem{"demo-velluto-comp", "DEMO Velluto Comp"},
                          BundleItem{"demo-faro-eq", "DEMO Faro EQ"},
                          BundleItem{"demo-gelo-limiter", "DEMO Gelo Limiter"}));
}

TEST(DemoQueries, ProductNotFoundUnlessListed) {
  const Shelf shelf = demo(true);
  // Hidden, draft and scheduled products exist but are not found; an archived one is.
  for (const char* id : {"demo-ombra-verb", "demo-marea-sampler", "demo-vento-chorus",
                         "demo-nessuno", "DEMO-FARO-EQ"}) {
    // "demo-nessuno" exists nowhere, and "DEMO-FARO-EQ" misses because ids match case-sensitively.
    const auto page = product(shelf.context(), id);
    ASSERT_FALSE(page) << id;
    // Every miss is a non-retryable NotFound with no issues attached.
    EXPECT_EQ(page.error().code, IpcErrorCode::NotFound);
    EXPECT_FALSE(page.error().retryable);
    EXPECT_THAT(page.error().issues, IsEmpty());
  }
  EXPECT_TRUE(product(shelf.context(), "demo-coro-antico"));
}

// --- Hand-built cases for the rules and their bounds ------------------------------

TEST(SearchNeedle, TrimsUnicodeWhiteSpaceThenLowerCasesFully) {
  struct Case {
    std::string text;
    std::string needle;
  };
  const Case cases[] = {
      {"  EQ ", "eq"},
      {"\t\n\u00A0\u3000Riverbero\u2003\u2029", "riverbero"},
      {"Gate  Aurora", "gate  aurora"},  // inner white space stays
      {"ÉCLAIR", "éclair"},
      {"ΟΔΟΣ", "οδος"},  // a final capital sigma becomes the final form
      {"İ", "i\u0307"},  // the full mapping: one letter becomes two
      {"STRAẞE", "straße"},
      {" \u200B", "\u200B"},  // a zero-width space is not white space
      {"\u3000 \t", ""},
      {"", ""},
  };
  // An all-white-space text and an empty one both give an empty needle.
  for (const Case& c : cases) EXPECT_EQ(search_needle(c.text), c.needle) << c.text;
}

TEST(VisibleAnnouncements, WindowLanguageAudienceAndOrder) {
  Shelf shelf = signed_in_shelf();
  // One active and one revoked right, for the owners-audience announcements below.
  shelf.rights["p-attivo"] = {Entitlement::active, LicenseSource::Purchase};
  shelf.rights["p-revocato"] = {Entitlement::revoked, LicenseSource::Purchase};
  Announcement without_product = make_announcement(
      "proprietari-senza-prodotto", {{"audience", "product_owners"}, {"product_id", "p-attivo"}});
  // The record is read with a product id, which is then cleared, giving an owners' announcement
  // that names no product; it is never shown.
  without_product.product_id.reset();
  shelf.announcements = {
      make_announcement("pari-a"),
      make_announcement("inizia-ora", {{"starts_at", NOW}}),
      make_announcement("finisce-ora", {{"ends_at", NOW}}),
      make_announcement("finisce-dopo", {{"ends_at", "2026-10-23T12:00:00.000000001Z"}}),
      make_announcement("futuro", {{"starts_at", "2026-10-23T12:00:00.1Z"}}),
      make_announcement("inglese", {{"language", "en"}}),
      make_announcement("bozza", {{"status", "draft"}}),
      make_announcement("ritirato", {{"status", "withdrawn"}}),
      make_announcement("prio-90-prima", {{"priority", 90}}),
      make_announcement("prio-50", {{"priority", 50}}),
      make_announcement("prio-90-dopo", {{"priority", 90}, {"starts_at", "2026-10-10T08:00:00Z"}}),
      without_product,
      make_announcement("proprietari-revocato",
                        {{"audience", "product_owners"}, {"product_id", "p-revocato"}}),
      make_announcement(
          "proprietari-attivo",
          {{"audience", "product_owners"}, {"product_id", "p-attivo"}, {"priority", 20}}),
      make_announcement("canale-beta", {{"audience", "beta_channel"}, {"priority", 20}}),
      make_announcement("pari-b"),
  };
  // Higher priority first (90, 90, 50, 20, then 10). At equal priority the later start wins, so
  // prio-90-dopo precedes prio-90-prima and inizia-ora precedes the earlier-starting priority-10
  // items. Fully equal ones keep list order: pari-a, finisce-dopo, pari-b. finisce-ora ends
  // exactly at NOW and is gone, while finisce-dopo, one nanosecond later, stays, so the end is
  // exclusive. futuro starts 0.1 s after NOW and is gone, so this window is not cut to seconds.
  const std::vector<std::string> stable = {"prio-90-dopo",       "prio-90-prima", "prio-50",
                                           "proprietari-attivo", "inizia-ora",    "pari-a",
                                           "finisce-dopo",       "pari-b"};
  // Also dropped: the English item, the draft, the withdrawn one, the owners' item without a
  // product, the one for a revoked right, and the beta-channel item while betas are off.
  EXPECT_THAT(visible_ids(shelf), ElementsAreArray(stable));

  // Allowing betas adds canale-beta. It ties proprietari-attivo at priority 20 and the same start,
  // and follows it by list order.
  shelf.allow_beta = true;
  EXPECT_THAT(visible_ids(shelf),
              ElementsAre("prio-90-dopo", "prio-90-prima", "prio-50", "proprietari-attivo",
                          "canale-beta", "inizia-ora", "pari-a", "finisce-dopo", "pari-b"));

  // Signed out nobody owns anything, so the owners' announcement goes too.
  shelf.allow_beta = false;
  shelf.session_name.reset();
  EXPECT_THAT(visible_ids(shelf), ElementsAre("prio-90-dopo", "prio-90-prima", "prio-50",
                                              "inizia-ora", "pari-a", "finisce-dopo", "pari-b"));
  // announcements() returns the same list as visible_announcements, as views.
  EXPECT_THAT(ids(announcements(shelf.context())),
              ElementsAre("prio-90-dopo", "prio-90-prima", "prio-50", "inizia-ora", "pari-a",
                          "finisce-dopo", "pari-b"));
}

// The news window reaches 2,592,000 s back from NOW, inclusive, with both instants cut to whole
// seconds. 11:59:59.999 falls in second 11:59:59, 2,592,001 s back, so it is out. A release half a
// second after NOW shares NOW's second, so it is in.
TEST(HomeFeed, NewsWindowIsInclusiveInWholeSeconds) {
  struct Case {
    std::string published_at;
    bool news;
  };
  const Case cases[] = {
      {"2026-09-23T12:00:00Z", true},       // exactly 2,592,000 s before now
      {"2026-09-23T11:59:59Z", false},      // 2,592,001 s
      {"2026-09-23T11:59:59.999Z", false},  // less in fact, but 2,592,001 whole seconds
      {"2026-10-23T12:00:00.5Z", true},     // after now, in the same second
      {"2026-10-23T12:00:01Z", false},      // a second after now
      {"2026-10-23T12:00:00Z", true},
  };
  for (const Case& c : cases) {
    // Each case gets its own shelf with one paid plugin and one Mac release; news counts it with
    // nobody signed in.
    Shelf shelf;
    shelf.products = {make_product("p")};
    shelf.add_release(make_release("p", "1.0.0", c.published_at));
    EXPECT_EQ(home(shelf.context()).news.size(), c.news ? 1u : 0u) << c.published_at;
  }
}

TEST(HomeFeed, NewsTakesOnlyPublishedProductsWithAReleaseForThisHost) {
  Shelf shelf;
  shelf.products = {
      make_product("vecchia"),
      make_product("archiviata", {{"status", "archived"}}),
      make_product("solo-windows"),
      make_product("nascosta", {{"status", "hidden"}}),
      make_product("applicazione", {{"kind", "standalone"}, {"formats", {"standalone"}}}),
      make_product("recente"),
      make_product("frazione"),
  };
  // The latest release counts, not the newest date: "vecchia" 2.0.0 is old.
  shelf.add_release(make_release("vecchia", "2.0.0", "2026-01-01T00:00:00Z"));
  shelf.add_release(make_release("vecchia", "1.9.0", "2026-10-22T00:00:00Z"));
  shelf.add_release(make_release("archiviata", "1.0.0", "2026-10-22T00:00:00Z"));
  shelf.add_release(make_release("solo-windows", "1.0.0", "2026-10-22T00:00:00Z", "windows"));
  shelf.add_release(make_release("nascosta", "1.0.0", "2026-10-22T00:00:00Z"));
  shelf.add_release(make_release("applicazione", "1.0.0", "2026-10-01T00:00:00Z"));
  shelf.add_release(make_release("recente", "1.0.0", "2026-10-20T00:00:00Z"));
  shelf.add_release(make_release("frazione", "1.0.0", "2026-10-20T00:00:00.5Z"));
  // Archived, hidden and Windows-only products drop out, and a standalone app counts. frazione,
  // published half a second after recente, comes before it.
  EXPECT_THAT(ids(home(shelf.context()).news), ElementsAre("frazione", "recente", "applicazione"));
}

TEST(HomeFeed, RowsAreCappedAndOrdered) {
  Shelf shelf = signed_in_shelf();
  // Titles mix upper and lower case so the byte-order sort of your_products can be checked.
  const std::vector<std::string> titles = {"Zeta", "alfa",  "Beta", "beta", "Delta",
                                           "eta",  "Gamma", "iota", "Kappa"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string id = "p-" + std::to_string(i);
    // Product i is listed and released i days after p-0 at the same hour, so p-8 is the newest.
    const std::string day = "2026-10-1" + std::to_string(i) + "T09:00:00Z";
    shelf.products.push_back(make_product(id, {{"title", titles[i]}, {"listed_at", day}}));
    shelf.add_release(make_release(id, "2.0.0", day));
    // Every product is owned and installed at 1.0.0, below its 2.0.0 release, so all nine qualify
    // for updates and your products.
    shelf.rights[id] = {Entitlement::active, LicenseSource::Purchase};
    shelf.installed.emplace(id, *dunverra_core::version::parse_version("1.0.0"));
  }
  for (int i = 0; i < 10; ++i) {
    // Priority falls by one per index, so order follows the index; a-3 and a-7 are not featured.
    shelf.announcements.push_back(make_announcement(
        "a-" + std::to_string(i), {{"priority", 90 - i}, {"featured", i != 3 && i != 7}}));
  }
  const auto feed = home(shelf.context());

  // The hero row takes only featured announcements.
  EXPECT_THAT(ids(feed.hero), ElementsAre("a-0", "a-1", "a-2", "a-4", "a-5", "a-6", "a-8", "a-9"));
  // The announcements row stops at six, featured or not.
  EXPECT_THAT(ids(feed.announcements), ElementsAre("a-0", "a-1", "a-2", "a-3", "a-4", "a-5"));
  // Nine products qualify; news and new plugins stop at eight, dropping the oldest, p-0.
  const std::vector<std::string> newest = {"p-8", "p-7", "p-6", "p-5", "p-4", "p-3", "p-2", "p-1"};
  EXPECT_THAT(ids(feed.news), ElementsAreArray(newest));
  EXPECT_THAT(ids(feed.new_plugins), ElementsAreArray(newest));
  // Updates also stop at eight, here leaving out p-8.
  EXPECT_THAT(ids(feed.updates),
              ElementsAre("p-0", "p-1", "p-2", "p-3", "p-4", "p-5", "p-6", "p-7"));
  // Byte order: capitals first; "iota" is the ninth.
  EXPECT_THAT(ids(feed.your_products, [](const ProductCard& c) { return c.title; }),
              ElementsAre("Beta", "Delta", "Gamma", "Kappa", "Zeta", "alfa", "beta", "eta"));
}

// Products for the order and filter tables.
Shelf catalog_shelf() {
  // Mixes equal and near-equal listing times, an undated product, an archived one newer than the
  // rest and a draft, for both sort orders.
  Shelf shelf = signed_in_shelf();
  shelf.products = {
      make_product("beta-minuscolo", {{"title", "beta"}, {"listed_at", "2026-10-01T00:00:00Z"}}),
      make_product("alfa-1", {{"title", "Alfa"}, {"listed_at", "2026-10-01T00:00:00Z"}}),
      make_product(
          "archiviato-recente",
          {{"title", "Aaa"}, {"status", "archived"}, {"listed_at", "2026-10-20T00:00:00Z"}}),
      make_product("senza-data", {{"title", "Zulu"}, {"listed_at", nullptr}}),
      make_product("alfa-2", {{"title", "Alfa"}, {"listed_at", "2026-10-01T00:00:00Z"}}),
      make_product("medio", {{"title", "Mid"}, {"listed_at", "2026-10-10T00:00:00Z"}}),
      make_product("accentato", {{"title", "Éclair"}, {"listed_at", "2026-09-01T00:00:00Z"}}),
      make_product("fine-secondo",
                   {{"title", "Mid"}, {"listed_at", "2026-10-10T00:00:00.000000001Z"}}),
      make_product("bozza", {{"title", "Alfa"}, {"status", "draft"}}),
  };
  return shelf;
}

TEST(Catalog, OrdersPutArchivedLastAndBreakTiesAsSpecified) {
  const Shelf shelf = catalog_shelf();
  // Newest first: fine-secondo, one nanosecond after medio, leads. alfa-1, alfa-2 and
  // beta-minuscolo share a time and come out in title order. The undated Zulu follows every dated
  // product, the archived one comes last though newest, and the draft never shows.
  EXPECT_THAT(ids(catalog(shelf.context(), search("")).items),
              ElementsAre("fine-secondo", "medio", "alfa-1", "alfa-2", "beta-minuscolo",
                          "accentato", "senza-data", "archiviato-recente"));
  // Lower-cased titles; "é" is beyond every ASCII letter; equal ones keep list order.
  EXPECT_THAT(ids(catalog(shelf.context(), search("", CatalogSort::Title)).items),
              ElementsAre("alfa-1", "alfa-2", "beta-minuscolo", "medio", "fine-secondo",
                          "senza-data", "accentato", "archiviato-recente"));
}

TEST(Catalog, TextFilter) {
  Shelf shelf;
  // Four products match "eq" through title, summary, id and tag respectively; spaziato and accenti
  // check inner spacing and non-ASCII case folding.
  shelf.products = {
      make_product("titolo", {{"title", "Super EQ"}}),
      make_product("riassunto", {{"summary", "Un equalizzatore"}}),
      make_product("demo-eq-id"),
      make_product("etichetta", {{"tags", {"eq"}}}),
      make_product("spaziato", {{"title", "E Q"}, {"summary", "Tono"}}),
      make_product("accenti", {{"title", "ÉCLAIR Ünïcode"}}),
  };
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Equal listing dates: by title, "Super EQ" before every "Titolo ...".
      {"  EQ ", {"titolo", "demo-eq-id", "etichetta", "riassunto"}},
      {"\u3000écl\u00A0", {"accenti"}},
      {"ÜNÏ", {"accenti"}},
      {"DEMO-EQ", {"demo-eq-id"}},  // ids and tags compare lower-case as stored
      {"e q", {"spaziato"}},
      {"nessuno", {}},
  };
  for (const Case& c : cases) {
    // For each case, total equals the number of matches.
    const auto page = catalog(shelf.context(), search(c.text));
    EXPECT_THAT(ids(page.items), ElementsAreArray(c.expected)) << c.text;
    EXPECT_EQ(page.total, c.expected.size()) << c.text;
  }
}

TEST(Catalog, FieldFilters) {
  Shelf shelf = signed_in_shelf();
  shelf.products = {
      make_product("gratis", {{"access", "free"}}),
      make_product("a-pagamento"),
      make_product("posseduto"),
      make_product("revocato"),
      make_product("gratis-revocato", {{"access", "free"}}),
      make_product("senza-release"),
      make_product("solo-windows", {{"formats", {"clap"}}, {"category", "reverb"}}),
  };
  // Every product except senza-release and solo-windows gets one Mac release, and solo-windows
  // gets only a Windows one, so the OS filter reads releases.
  for (const auto& p : shelf.products) {
    if (p.product_id != "senza-release" && p.product_id != "solo-windows") {
      shelf.add_release(make_release(p.product_id, "1.0.0", "2026-01-01T00:00:00Z"));
    }
  }
  shelf.add_release(make_release("solo-windows", "1.0.0", "2026-01-01T00:00:00Z", "windows"));
  shelf.rights["posseduto"] = {Entitlement::active, LicenseSource::Purchase};
  shelf.rights["revocato"] = {Entitlement::revoked, LicenseSource::Purchase};
  shelf.rights["gratis-revocato"] = {Entitlement::revoked, LicenseSource::FreeClaim};

  struct Case {
    const char* name;
    CatalogQuery query;
    std::vector<std::string> expected;
  };
  // Starts from a default query and lets one lambda set the fields under test.
  const auto query = [](auto change) {
    CatalogQuery q;
    change(q);
    return q;
  };
  // Equal listing dates, so every answer is in title order ("Titolo <id>").
  const Case cases[] = {
      {"owned or free",
       query([](CatalogQuery& q) {
         // revocato is paid with a revoked right, so it is neither owned nor free, while
         // gratis-revocato passes as free despite its revoked right. NotOwned takes gratis, which
         // has no right, and skips both revoked products.
         q.license = {LicenseFilter::Owned, LicenseFilter::Free};
       }),
       {"gratis", "gratis-revocato", "posseduto"}},
      {"not owned",
       query([](CatalogQuery& q) { q.license = {LicenseFilter::NotOwned}; }),
       {"a-pagamento", "gratis", "senza-release", "solo-windows"}},
      {"macos",
       query([](CatalogQuery& q) { q.os = {Os::macos}; }),
       {"a-pagamento", "gratis", "gratis-revocato", "posseduto", "revocato"}},
      {"windows or macos",
       query([](CatalogQuery& q) {
         // Several values in one field match any of them; senza-release has no release, so it
         // fails every OS filter.
         q.os = {Os::windows, Os::macos};
       }),
       {"a-pagamento", "gratis", "gratis-revocato", "posseduto", "revocato", "solo-windows"}},
      {"formats",
       query([](CatalogQuery& q) {
         q.formats = {dunverra_core::manifest::product::Format::au,
                      dunverra_core::manifest::product::Format::clap};
       }),
       {"solo-windows"}},
      {"category and kind",
       query([](CatalogQuery& q) {
         // Values across fields must all hold: only solo-windows is a reverb, and it is a plugin.
         q.categories = {Category::reverb};
         q.kinds = {ProductKind::plugin, ProductKind::bundle};
       }),
       {"solo-windows"}},
      {"nothing passes", query([](CatalogQuery& q) { q.kinds = {ProductKind::bundle}; }), {}},
  };
  for (const Case& c : cases) {
    const auto page = catalog(shelf.context(), c.query);
    EXPECT_THAT(ids(page.items), ElementsAreArray(c.expected)) << c.name;
    EXPECT_EQ(page.total, c.expected.size()) << c.name;
  }
}

TEST(Library, InstalledAlwaysOwnedOnlySignedInTitlesByBytes) {
  Shelf shelf = signed_in_shelf();
  shelf.products = {
      make_product("a", {{"title", "alfa"}}),
      make_product("z", {{"title", "Zeta"}}),
      make_product("posseduto", {{"title", "Posseduto"}}),
      make_product("in-verifica", {{"title", "In verifica"}}),
      make_product("non-posseduto", {{"title", "Altro"}}),
      make_product("nascosto", {{"title", "Nascosto"}, {"status", "hidden"}}),
  };
  // Installed: a, z and the hidden nascosto. Rights: posseduto active through a bundle, and
  // in-verifica pending with no license source. non-posseduto has neither.
  const auto version = *dunverra_core::version::parse_version("1.0.0");
  shelf.installed.emplace("a", version);
  shelf.installed.emplace("z", version);
  shelf.installed.emplace("nascosto", version);
  shelf.rights["posseduto"] = {Entitlement::active, LicenseSource::Bundle};
  shelf.rights["in-verifica"] = {Entitlement::pending_verification, std::nullopt};

  std::vector<std::string> calls;
  QueryContext context = shelf.context();
  const auto lookup = context.entitlement_of;
  // Wraps the lookup to log each call, so the order of entitlement and session calls can be
  // checked.
  context.entitlement_of = [&](std::string_view id) {
    calls.push_back("entitlement");
    return lookup(id);
  };
  const auto item_ids = [](const dunverra_ipc::launcher::Library& library) {
    return ids(library.items, [](const dunverra_ipc::launcher::LibraryItem& item) {
      return item.card.product_id;
    });
  };
  const auto signed_in = library(context, [&] {
    calls.push_back("session");
    return Session{Session::SignedIn{"Prova", true}};
  });
  // Titles in byte order: "In verifica", "Posseduto", "Zeta", "alfa". The hidden installed product
  // and the product that is neither owned nor installed are left out.
  EXPECT_THAT(item_ids(signed_in), ElementsAre("in-verifica", "posseduto", "z", "a"));
  // Index 1 is posseduto, whose bundle source reaches its item.
  EXPECT_EQ(signed_in.items[1].license_source, LicenseSource::Bundle);
  // The session is read once, after every item has been chosen.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "session");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "session"), 1);

  // Without a session only installed products show, even where a right is
  // still known.
  shelf.session_name.reset();
  QueryContext signed_out = shelf.context();
  // This lookup ignores the session and still returns stored rights, so only the library's own
  // session rule can drop posseduto and in-verifica. A default ProductEntitlement is returned for
  // a product with no right.
  signed_out.entitlement_of = [&](std::string_view id) {
    const auto found = shelf.rights.find(id);
    return found == shelf.rights.end() ? ProductEntitlement{} : found->second;
  };
  // Signed out, only the installed, listed products remain, still in title byte order.
  EXPECT_THAT(item_ids(library(signed_out, [] { return Session{Session::SignedOut{true}}; })),
              ElementsAre("z", "a"));
}

TEST(Product, FindsTheFirstListedProductWithTheId) {
  Shelf shelf;
  // Three products share one id, the first of them hidden; raccolta bundles that id and one that
  // no product has.
  shelf.products = {
      make_product("doppio", {{"title", "Nascosto"}, {"status", "hidden"}}),
      make_product("doppio", {{"title", "Primo"}}),
      make_product("doppio", {{"title", "Secondo"}}),
      make_product(
          "raccolta",
          {{"kind", "bundle"}, {"bundle_items", {"doppio", "manca"}}, {"formats", {"vst3"}}}),
  };
  const auto page = product(shelf.context(), "doppio");
  ASSERT_TRUE(page);
  // The first listed, not hidden, record with the id wins; later duplicates are ignored.
  EXPECT_EQ(page->card.title, "Primo");
  EXPECT_THAT(page->compatibility, IsEmpty());  // no releases
  EXPECT_THAT(page->changelog, IsEmpty());
  // included_in names raccolta, found through its bundle_items.
  EXPECT_THAT(page->included_in, ElementsAre(BundleItem{"raccolta", "Titolo raccolta"}));
  // Bundle rows are looked up in the whole list, hidden products included.
  const auto bundle = product(shelf.context(), "raccolta");
  ASSERT_TRUE(bundle);
  // Bundle rows take the first product with the id in the whole list, here the hidden one, and
  // drop "manca", which no product has.
  EXPECT_THAT(bundle->bundle_items, ElementsAre(BundleItem{"doppio", "Nascosto"}));
}

TEST(Product, ContextReachesTheViews) {
  Shelf shelf = signed_in_shelf();
  // An icon reference under media/ named with KEY, used for both the icon and the one gallery
  // image.
  const std::string icon = std::string("media/") + KEY + ".png";
  shelf.products = {
      make_product("p", {{"site_url", "https://www.dunverra.com/prodotti/p"},
                         {"description", "Vedi [il sito](https://www.dunverra.com/prodotti/p)."},
                         {"media",
                          {{"icon", {{"reference", icon}, {"alt", "Icona"}}},
                           {"gallery", {{{"reference", icon}, {"alt", "Schermata"}}}}}}})};
  shelf.add_release(make_release("p", "1.0.0", "2026-01-01T00:00:00Z"));
  shelf.rights["p"] = {Entitlement::active, LicenseSource::Purchase};

  struct Case {
    bool links_allowed;
    bool offline;
  };
  // Two contexts: links on and online, then links off and offline.
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    QueryContext context = shelf.context();
    context.links_allowed = c.links_allowed;
    context.offline = c.offline;
    const auto page = product(context, "p");
    ASSERT_TRUE(page);
    // Media URLs are media_base followed by the reference under either setting.
    EXPECT_EQ(page->card.icon.url, "dnvmedia://localhost/" + icon);
    ASSERT_EQ(page->gallery.size(), 1u);
    EXPECT_EQ(page->gallery[0].url, "dnvmedia://localhost/" + icon);
    // Without links the site URL is dropped, and the description carries no href once serialized.
    EXPECT_EQ(page->card.site_url.has_value(), c.links_allowed);
    EXPECT_EQ(dunverra_ipc::json::to_json_text(page->description).find("href") != std::string::npos,
              c.links_allowed);
    EXPECT_EQ(page->card.actions.primary.enabled, !c.offline);  // install needs the network
    // The catalog builds the same card for the product as the product page, under either setting.
    EXPECT_EQ(catalog(context, search("")).items.at(0), page->card);
  }
}

}  // namespace
