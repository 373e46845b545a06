/*
 * Checks the demo dataset and the loader behind it. The first tests compare the embedded
 * DEMO_FILES with the files on disk. They then check the loaded dataset against row tables for
 * products, releases, announcements, launcher updates and the account, installed, device and audit
 * files. One group walks the parsed rich text of every description, release note and announcement
 * body to see which mark-up constructs and links appear. The rest feed hand-built documents to
 * MockDataset::from_files, checking required and replacing files, exact refusal messages and the
 * cross-check order, and that load_or_stop ends the process with that message.
 */
#include "dunverra/mock/data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "dunverra/core/rich_text.hpp"

namespace dunverra_mock::data {
namespace {

namespace product = dunverra_core::manifest::product;
namespace release = dunverra_core::manifest::release;
namespace announcement = dunverra_core::manifest::announcement;
using dunverra_core::to_text;

// The dataset is loaded once, on the first call, and shared by every test that uses it;
// load_or_stop ends the process if the embedded data fails to load, so such a failure stops the
// whole test binary rather than one test.
const MockDataset& demo() {
  static const MockDataset dataset = load_or_stop();
  return dataset;
}

// Turns each enumerator into its text so that enum lists compare directly with the string lists of
// the row tables.
template <class E>
std::vector<std::string> texts(const std::vector<E>& values) {
  std::vector<std::string> out;
  for (E value : values) out.emplace_back(to_text(value));
  return out;
}

// --- The embedded files -------------------------------------------------------

TEST(DemoFiles, EmbedEveryDocumentByteForByteSortedByPath) {
  // 53 is the sum of the per-directory counts checked below: 7 + 3 + 4 + 19 + 20.
  ASSERT_EQ(DEMO_FILES.size(), 53u);
  std::map<std::string, int> per_directory;
  for (std::size_t i = 0; i < DEMO_FILES.size(); ++i) {
    const DemoFile& file = DEMO_FILES[i];
    // Each path must be strictly greater than the one before, which proves both the sort order and
    // that no path appears twice.
    if (i > 0) {
      EXPECT_LT(DEMO_FILES[i - 1].path, file.path);
    }
    // Counts files per top-level directory, the key being the text before the first slash; a path
    // without a slash would count under its whole name and fail the map comparison.
    ++per_directory[std::string(file.path.substr(0, file.path.find('/')))];

    // Opened in binary mode so no newline translation happens and the comparison with the embedded
    // text is byte for byte.
    std::ifstream in(std::string(DUNVERRA_DEMO_DATA_DIR) + "/" + std::string(file.path),
                     std::ios::binary);
    // ASSERT stops the test at the first missing file, since comparing against an unopened stream
    // would tell nothing.
    ASSERT_TRUE(in) << file.path;
    std::ostringstream on_disk;
    on_disk << in.rdbuf();
    EXPECT_EQ(file.text, on_disk.str()) << file.path;
  }
  // Each directory count except mock matches the size of the matching collection checked in the
  // next test; the mock files fill the account, installed, device and audit data instead.
  EXPECT_EQ(per_directory, (std::map<std::string, int>{{"announcements", 7},
                                                       {"launcher-releases", 3},
                                                       {"mock", 4},
                                                       {"products", 19},
                                                       {"releases", 20}}));
  // With the paths sorted, the first and last entries pin both ends of the order.
  EXPECT_EQ(DEMO_FILES.front().path, "announcements/ann-aurora-gate.json");
  EXPECT_EQ(DEMO_FILES.back().path, "releases/demo-velluto-comp-1.2.0.json");
}

TEST(DemoDataset, LoadsWithTheExpectedCounts) {
  const MockDataset& dataset = demo();
  // These four counts equal the file counts per directory: one manifest per file.
  EXPECT_EQ(dataset.products.size(), 19u);
  EXPECT_EQ(dataset.releases.size(), 20u);
  EXPECT_EQ(dataset.announcements.size(), 7u);
  EXPECT_EQ(dataset.launcher_updates.size(), 3u);
  // These four come from the contents of the mock files, not from file counts.
  EXPECT_EQ(dataset.account.entitlements.size(), 10u);
  EXPECT_EQ(dataset.installed.size(), 5u);
  EXPECT_EQ(dataset.devices.size(), 3u);
  EXPECT_EQ(dataset.audit_entries.size(), 6u);

  std::map<std::string, int> kinds, statuses, access;
  for (const auto& p : dataset.products) {
    ++kinds[std::string(to_text(p.kind))];
    ++statuses[std::string(to_text(p.status))];
    ++access[std::string(to_text(p.access))];
  }
  // 15 plugins, 3 standalone and 1 bundle make the 19 products; the status map (14 + 2 + 1 + 1 +
  // 1) and the access map (1 + 18) also sum to 19.
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"plugin", 15}, {"standalone", 3}, {"bundle", 1}}));
  EXPECT_EQ(
      statuses,
      (std::map<std::string, int>{
          {"published", 14}, {"archived", 2}, {"draft", 1}, {"hidden", 1}, {"scheduled", 1}}));
  EXPECT_EQ(access, (std::map<std::string, int>{{"free", 1}, {"paid", 18}}));

  std::size_t artifacts = 0, beta = 0;
  for (const auto& r : dataset.releases) {
    artifacts += r.artifacts.size();
    beta += r.channel == release::Channel::beta ? 1 : 0;
  }
  // 36 is the sum of the artifact lists in the release table further down; the 2 betas are the two
  // demo-prisma-beta releases.
  EXPECT_EQ(artifacts, 36u);
  EXPECT_EQ(beta, 2u);
}

// --- The demo catalog, row by row -----------------------------------------------

struct ProductRow {
  std::string id;
  std::string title;
  std::string kind;
  std::string category;
  std::string access;
  std::string status;
  std::optional<std::string> listed_at;
  std::optional<std::string> publish_at;
  std::vector<std::string> formats;
  // True when the product has a page on the site; the slug and the site URL are then both
  // expected.
  bool site_page;
  int requirements;  // -1: the key is absent (read as an empty list)
  // Uses the same -1 convention as requirements for an absent key.
  int tags;
  // Number of screenshots expected in the gallery, besides the icon every product has.
  int gallery;
};

// One product a line: id, title, kind, category, access, status, listed_at, publish_at,
// formats, site page, requirements, tags, gallery.
// clang-format off
const ProductRow kProducts[] = {
    {"demo-aurora-gate",          "DEMO Aurora Gate",          "plugin",     "dynamics",    "paid", "published", "2026-10-20T09:00:00Z", {},                     {"vst3", "au", "clap"}, true,  3,  2,  3},
    {"demo-brina-delay",          "DEMO Brina Delay",          "plugin",     "delay",       "paid", "published", "2026-05-04T09:00:00Z", {},                     {"vst3", "au", "clap"}, true,  3,  2,  2},
    {"demo-cenere-flanger",       "DEMO Cenere Flanger",       "plugin",     "modulation",  "paid", "archived",  "2024-02-12T09:00:00Z", {},                     {"vst3"},               false, 3,  1,  1},
    {"demo-cometa-synth",         "DEMO Cometa Synth",         "standalone", "instrument",  "paid", "published", "2025-11-20T09:00:00Z", {},                     {"standalone", "vst3"}, true,  3,  2,  3},
    {"demo-coro-antico",          "DEMO Coro Antico",          "plugin",     "modulation",  "paid", "archived",  "2024-06-01T09:00:00Z", {},                     {"vst3"},               true,  3,  1,  1},
    {"demo-costellazione-bundle", "DEMO Costellazione Bundle", "bundle",     "mastering",   "paid", "published", "2026-07-01T09:00:00Z", {},                     {"vst3", "au", "clap"}, true,  -1, 2,  1},
    {"demo-eco-free",             "DEMO Eco Free",             "plugin",     "reverb",      "free", "published", "2026-10-10T09:00:00Z", {},                     {"vst3", "au"},         true,  3,  2,  1},
    {"demo-faro-eq",              "DEMO Faro EQ",              "plugin",     "eq",          "paid", "published", "2026-01-15T09:00:00Z", {},                     {"vst3", "au"},         true,  3,  2,  2},
    {"demo-gelo-limiter",         "DEMO Gelo Limiter",         "plugin",     "mastering",   "paid", "published", "2026-10-15T09:00:00Z", {},                     {"vst3", "clap"},       true,  3,  2,  2},
    {"demo-lampo-transient",      "DEMO Lampo Transient",      "plugin",     "dynamics",    "paid", "published", "2026-08-12T09:00:00Z", {},                     {"vst3", "au"},         true,  3,  1,  1},
    {"demo-marea-sampler",        "DEMO Marea Sampler",        "plugin",     "sampler",     "paid", "draft",     {},                     {},                     {"vst3"},               false, -1, 1,  0},
    {"demo-nimbus-reverb",        "DEMO Nimbus Reverb",        "plugin",     "reverb",      "paid", "published", "2025-09-09T09:00:00Z", {},                     {"vst3", "au"},         true,  3,  1,  2},
    {"demo-ombra-verb",           "DEMO Ombra Verb",           "plugin",     "reverb",      "paid", "hidden",    "2025-05-05T09:00:00Z", {},                     {"vst3"},               true,  -1, -1, 0},
    {"demo-orbita-studio",        "DEMO Orbita Studio",        "standalone", "utility",     "paid", "published", "2026-02-02T09:00:00Z", {},                     {"standalone"},         true,  2,  1,  1},
    {"demo-prisma-beta",          "DEMO Prisma",               "standalone", "sampler",     "paid", "published", "2026-09-28T09:00:00Z", {},                     {"standalone"},         true,  3,  2,  2},
    {"demo-quiete-denoise",       "DEMO Quiete Denoise",       "plugin",     "restoration", "paid", "published", "2026-06-20T09:00:00Z", {},                     {"vst3"},               true,  1,  2,  1},
    {"demo-scintilla-tuner",      "DEMO Scintilla Tuner",      "plugin",     "pitch",       "paid", "published", "2026-04-18T09:00:00Z", {},                     {"vst3"},               true,  1,  2,  1},
    {"demo-velluto-comp",         "DEMO Velluto Comp",         "plugin",     "dynamics",    "paid", "published", "2026-03-10T09:00:00Z", {},                     {"vst3", "au"},         true,  3,  3,  3},
    // Scheduled: not listed anywhere, so it carries no listing date.
    {"demo-vento-chorus",         "DEMO Vento Chorus",         "plugin",     "modulation",  "paid", "scheduled", {},                     "2026-11-05T09:00:00Z", {"vst3", "au"},         true,  -1, -1, 1},
};
// clang-format on

std::optional<std::string> text_of(const std::optional<dunverra_core::time::UtcTimestamp>& t) {
  // Converts an optional timestamp to its optional text, so an absent time compares equal to an
  // empty row value.
  return t ? std::optional<std::string>(t->text()) : std::nullopt;
}

// Row i is compared with product i; the rows follow file order, which is sorted by path and so by
// id.
TEST(DemoCatalog, ProductsMatchTheirRowsInFileOrder) {
  // ASSERT on the size guards the indexing into products below.
  ASSERT_EQ(demo().products.size(), std::size(kProducts));
  for (std::size_t i = 0; i < std::size(kProducts); ++i) {
    const ProductRow& row = kProducts[i];
    const product::Product& p = demo().products[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(p.product_id, row.id);
    EXPECT_EQ(p.title, row.title);
    EXPECT_EQ(to_text(p.kind), row.kind);
    EXPECT_EQ(to_text(p.category), row.category);
    EXPECT_EQ(to_text(p.access), row.access);
    EXPECT_EQ(to_text(p.status), row.status);
    EXPECT_EQ(text_of(p.listed_at), row.listed_at);
    EXPECT_EQ(text_of(p.publish_at), row.publish_at);
    EXPECT_EQ(texts(p.formats), row.formats);
    // Products with a site page must carry the id as slug and a site URL ending in that id; the
    // others must carry neither.
    if (row.site_page) {
      EXPECT_EQ(p.site_product_slug, row.id);
      EXPECT_EQ(p.site_url, "https://www.dunverra.com/prodotti/" + row.id);
    } else {
      EXPECT_EQ(p.site_product_slug, std::nullopt);
      EXPECT_EQ(p.site_url, std::nullopt);
    }
    // max turns the -1 of an absent key into an expected size of 0, so the loaded product cannot
    // tell an absent list from an empty one; the next test checks that difference on the raw
    // documents.
    EXPECT_EQ(p.requirements.size(), static_cast<std::size_t>(std::max(row.requirements, 0)));
    EXPECT_EQ(p.tags.size(), static_cast<std::size_t>(std::max(row.tags, 0)));

    // The media folder name is the id without its prefix: "demo-faro-eq" gives "faro-eq", so its
    // icon is expected at "demo/faro-eq/icon.png".
    const std::string name = row.id.substr(std::string("demo-").size());
    EXPECT_EQ(p.media.icon, (product::MediaItem{"demo/" + name + "/icon.png",
                                                "Icona segnaposto di " + row.title}));
    // ASSERT so the loop below never indexes past the loaded gallery.
    ASSERT_EQ(p.media.gallery.size(), static_cast<std::size_t>(row.gallery));
    // Screenshots are numbered from 1 in their references and alt texts, while the gallery index
    // starts at 0.
    for (int k = 1; k <= row.gallery; ++k) {
      EXPECT_EQ(
          p.media.gallery[k - 1],
          (product::MediaItem{"demo/" + name + "/screenshot-" + std::to_string(k) + ".png",
                              "Schermata segnaposto " + std::to_string(k) + " di " + row.title}));
    }
    // Only the bundle lists items, exactly these three in this order; every other product must
    // list none.
    const bool bundle = row.id == "demo-costellazione-bundle";
    const std::vector<std::string> items =
        bundle ? std::vector<std::string>{"demo-velluto-comp", "demo-faro-eq", "demo-gelo-limiter"}
               : std::vector<std::string>{};
    EXPECT_EQ(p.bundle_items, items);
  }
}

// Absent keys read as empty lists; these rows tell an absent key from an empty one.
TEST(DemoCatalog, AbsentRequirementsAndTagsAreLeftOutOfTheDocuments) {
  // For each row, finds its product document by path among the embedded files, to look at its raw
  // keys.
  for (const ProductRow& row : kProducts) {
    const auto file = std::find_if(DEMO_FILES.begin(), DEMO_FILES.end(), [&](const DemoFile& f) {
      return f.path == "products/" + row.id + ".json";
    });
    ASSERT_NE(file, DEMO_FILES.end()) << row.id;
    // Parses with nlohmann directly rather than through the manifest reader, because the loaded
    // product no longer shows whether a key was present.
    const auto document = nlohmann::json::parse(file->text);
    // A key must be present exactly when the row gives a count of 0 or more, and absent when it
    // gives -1.
    EXPECT_EQ(document.contains("requirements"), row.requirements >= 0) << row.id;
    EXPECT_EQ(document.contains("tags"), row.tags >= 0) << row.id;
    // listed_at is absent on the draft and the scheduled rows, the two with no listing date.
    EXPECT_EQ(document.contains("listed_at"), row.listed_at.has_value()) << row.id;
  }
}

// One expected artifact: its os, arch, format and minimum OS as text, and its size in bytes.
struct ArtifactRow {
  std::string os, arch, format, min_os;
  std::uint64_t size;
};
struct ReleaseRow {
  std::string product_id, version, channel, published_at;
  std::vector<ArtifactRow> artifacts;
};

// Windows artifacts in this table are x64 zips; only the size and the minimum OS vary.
const ArtifactRow win(std::uint64_t size, std::string min_os = "10.0.19041") {
  return {"windows", "x64", "zip", std::move(min_os), size};
}
// macOS artifacts are pkg files, universal with minimum 11.0 unless arch or minimum OS are given.
const ArtifactRow mac(std::uint64_t size, std::string arch = "universal",
                      std::string min_os = "11.0") {
  return {"macos", std::move(arch), "pkg", std::move(min_os), size};
}

TEST(DemoCatalog, ReleasesMatchTheirRowsInFileOrder) {
  // One release a line, as the table is read.
  // clang-format off
  const std::vector<ReleaseRow> rows = {
      {"demo-aurora-gate",     "1.0.0",        "stable", "2026-10-20T09:00:00Z", {win(28374358), mac(28378410)}},
      {"demo-brina-delay",     "2.0.0",        "stable", "2026-05-04T09:00:00Z", {win(74511702), mac(74511702, "arm64"), mac(74509676, "x64")}},
      {"demo-brina-delay",     "2.0.1",        "stable", "2026-07-15T09:00:00Z", {win(74511702), mac(74511702, "arm64"), mac(74509676, "x64")}},
      {"demo-cenere-flanger",  "1.0.2",        "stable", "2024-02-12T09:00:00Z", {win(18940213)}},
      {"demo-cometa-synth",    "1.5.0",        "stable", "2026-04-01T09:00:00Z", {win(325122379), mac(325126431)}},
      {"demo-coro-antico",     "1.3.0",        "stable", "2024-06-01T09:00:00Z", {win(21034326)}},
      {"demo-eco-free",        "1.0.0",        "stable", "2026-10-10T09:00:00Z", {win(26274167), mac(26278219)}},
      {"demo-faro-eq",         "3.4.0",        "stable", "2026-01-15T09:00:00Z", {win(39904642), mac(39908694)}},
      {"demo-gelo-limiter",    "1.0.0",        "stable", "2026-10-15T09:00:00Z", {win(34666827)}},
      {"demo-lampo-transient", "1.0.0",        "stable", "2026-08-12T09:00:00Z", {win(23135530), mac(23139582)}},
      {"demo-nimbus-reverb",   "2.0.0",        "stable", "2025-09-09T09:00:00Z", {win(94436672), mac(94440724)}},
      {"demo-nimbus-reverb",   "2.1.0",        "stable", "2026-09-01T09:00:00Z", {win(100728128), mac(100732180)}},
      {"demo-orbita-studio",   "1.0.0",        "stable", "2026-02-02T09:00:00Z", {mac(230751552, "arm64", "13.0")}},
      {"demo-prisma-beta",     "0.9.0-beta.1", "beta",   "2026-09-28T09:00:00Z", {win(188813577), mac(188813577, "arm64")}},
      {"demo-prisma-beta",     "0.9.0-beta.2", "beta",   "2026-10-18T09:00:00Z", {win(190910729), mac(190910729, "arm64")}},
      {"demo-quiete-denoise",  "1.0.0",        "stable", "2026-06-20T09:00:00Z", {win(42008885, "10.0.30000")}},
      {"demo-scintilla-tuner", "0.4.0",        "stable", "2026-04-18T09:00:00Z", {{"windows", "arm64", "zip", "10.0.19041", 12651796}}},
      {"demo-velluto-comp",    "1.0.0",        "stable", "2026-03-10T09:00:00Z", {win(50395467), mac(50399519)}},
      {"demo-velluto-comp",    "1.1.0",        "stable", "2026-06-02T09:00:00Z", {win(51444043), mac(51448095)}},
      {"demo-velluto-comp",    "1.2.0",        "stable", "2026-10-21T09:00:00Z", {win(54589771), mac(54593823)}},
  };
  // clang-format on
  ASSERT_EQ(demo().releases.size(), rows.size());
  // Collects every package digest as hex, to check afterwards that no two packages share one.
  std::set<std::string> digests;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ReleaseRow& row = rows[i];
    const release::ReleaseManifest& r = demo().releases[i];
    SCOPED_TRACE(row.product_id + " " + row.version);
    EXPECT_EQ(r.product_id, row.product_id);
    EXPECT_EQ(r.version.to_string(), row.version);
    EXPECT_EQ(to_text(r.channel), row.channel);
    EXPECT_EQ(r.published_at, row.published_at);
    // The rich-text test further down dereferences these notes, relying on this check.
    EXPECT_TRUE(r.notes.has_value());
    ASSERT_EQ(r.artifacts.size(), row.artifacts.size());
    for (std::size_t j = 0; j < row.artifacts.size(); ++j) {
      const ArtifactRow& want = row.artifacts[j];
      const release::Artifact& a = r.artifacts[j];
      EXPECT_EQ(to_text(a.os), want.os);
      EXPECT_EQ(to_text(a.arch), want.arch);
      EXPECT_EQ(to_text(a.format), want.format);
      // ASSERT because the next line dereferences min_os.
      ASSERT_TRUE(a.min_os.has_value());
      EXPECT_EQ(a.min_os->text(), want.min_os);
      EXPECT_EQ(a.size_bytes, want.size);
      // The reference is built from product, version, os, arch and format: the demo-faro-eq
      // release gives "demo/demo-faro-eq/3.4.0/windows-x64.zip".
      EXPECT_EQ(a.download_reference, "demo/" + row.product_id + "/" + row.version + "/" + want.os +
                                          "-" + want.arch + "." + want.format);
      digests.insert(a.sha256.to_hex());
    }
  }
  // Launcher update packages join the same set, so a digest shared between an artifact and a
  // launcher package is caught too.
  for (const auto& update : demo().launcher_updates) {
    for (const auto& [platform, package] : update.platforms)
      digests.insert(package.sha256.to_hex());
  }
  // 36 artifacts plus one package in each of the 3 launcher updates make 39; any repeated digest
  // would leave the set smaller.
  EXPECT_EQ(digests.size(), 36u + 3u) << "every package has a digest of its own";
}

// One expected announcement: product_id, link and ends_at are optional, and image says whether a
// banner is expected.
struct AnnouncementRow {
  std::string id, kind, status, audience;
  std::optional<std::string> product_id;
  std::optional<announcement::AnnouncementLink> link;
  bool image, featured;
  int priority;
  std::string starts_at;
  std::optional<std::string> ends_at;
};

// A link that leads to a product inside the launcher.
announcement::AnnouncementLink product_link(std::string id) {
  return {announcement::ProductLink{std::move(id)}};
}
// A link to a page on the site, given as the path after the site's origin.
announcement::AnnouncementLink site_link(std::string path) {
  return {announcement::ExternalLink{"https://www.dunverra.com" + path}};
}

// Rows follow file order, which is sorted by announcement id.
TEST(DemoCatalog, AnnouncementsMatchTheirRowsInFileOrder) {
  const std::vector<AnnouncementRow> rows = {
      {"ann-aurora-gate", "new_product", "published", "all", "demo-aurora-gate",
       product_link("demo-aurora-gate"), true, true, 80, "2026-10-20T09:00:00Z",
       "2026-11-30T23:00:00Z"},
      {"ann-benvenuto",
       "news",
       "published",
       "all",
       {},
       site_link("/desktop"),
       true,
       true,
       90,
       "2026-10-01T08:00:00Z",
       {}},
      {"ann-bozza-interna",
       "news",
       "draft",
       "all",
       {},
       {},
       false,
       false,
       10,
       "2026-12-01T08:00:00Z",
       {}},
      {"ann-evento-novembre",
       "news",
       "published",
       "all",
       {},
       site_link("/eventi/novembre"),
       true,
       true,
       50,
       "2026-11-10T08:00:00Z",
       "2026-11-11T08:00:00Z"},
      {"ann-manutenzione-ottobre",
       "maintenance",
       "published",
       "all",
       {},
       {},
       false,
       false,
       70,
       "2026-10-05T22:00:00Z",
       "2026-10-06T02:00:00Z"},
      {"ann-prisma-beta",
       "news",
       "published",
       "beta_channel",
       "demo-prisma-beta",
       product_link("demo-prisma-beta"),
       true,
       false,
       40,
       "2026-10-18T09:00:00Z",
       {}},
      {"ann-velluto-1-2",
       "update",
       "published",
       "product_owners",
       "demo-velluto-comp",
       product_link("demo-velluto-comp"),
       true,
       false,
       60,
       "2026-10-21T09:00:00Z",
       {}},
  };
  ASSERT_EQ(demo().announcements.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AnnouncementRow& row = rows[i];
    const announcement::Announcement& a = demo().announcements[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(a.announcement_id, row.id);
    EXPECT_EQ(to_text(a.kind), row.kind);
    EXPECT_EQ(to_text(a.status), row.status);
    // Every demo announcement is expected in Italian.
    EXPECT_EQ(to_text(a.language), "it");
    EXPECT_EQ(to_text(a.audience), row.audience);
    EXPECT_EQ(a.product_id, row.product_id);
    EXPECT_EQ(a.link, row.link);
    // The banner reference is built from the announcement id, its alt text from the loaded title.
    if (row.image) {
      EXPECT_EQ(a.image, (product::MediaItem{"demo/announcements/" + row.id + ".png",
                                             "Banner segnaposto: " + a.title}));
    } else {
      EXPECT_EQ(a.image, std::nullopt);
    }
    EXPECT_EQ(a.featured, row.featured);
    EXPECT_EQ(a.priority, row.priority);
    EXPECT_EQ(a.starts_at.text(), row.starts_at);
    EXPECT_EQ(text_of(a.ends_at), row.ends_at);
  }
}

// Each launcher update must ship exactly one Windows installer package; only its version, channel,
// dates, rollout and size vary by row.
TEST(DemoCatalog, LauncherUpdatesMatchTheirRows) {
  struct Row {
    std::string version, channel, pub_date;
    std::optional<std::string> minimum;
    int rollout;
    std::uint64_t size;
  };
  // Only the last update names a minimum supported version, and only it limits its rollout, to 5
  // percent.
  const Row rows[] = {
      {"0.1.0", "stable", "2026-09-01T09:00:00Z", {}, 100, 2005000},
      {"0.2.0-beta.1", "beta", "2026-10-10T09:00:00Z", {}, 100, 2012000},
      {"0.2.0", "stable", "2026-10-22T09:00:00Z", "0.1.0", 5, 2005000},
  };
  ASSERT_EQ(demo().launcher_updates.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const auto& update = demo().launcher_updates[i];
    SCOPED_TRACE(row.version);
    EXPECT_EQ(update.version.to_string(), row.version);
    EXPECT_EQ(to_text(update.channel), row.channel);
    EXPECT_EQ(update.pub_date, row.pub_date);
    // Presence is compared first, so an unexpected minimum version fails even when the row has
    // none.
    EXPECT_EQ(update.minimum_supported_version.has_value(), row.minimum.has_value());
    if (row.minimum) {
      EXPECT_EQ(update.minimum_supported_version->to_string(), *row.minimum);
    }
    EXPECT_EQ(update.rollout_percent, row.rollout);
    // ASSERT so the structured binding below reads an existing entry.
    ASSERT_EQ(update.platforms.size(), 1u);
    const auto& [platform, package] = update.platforms[0];
    EXPECT_EQ(to_text(platform), "windows-x86_64-nsis");
    // The package URL is expected to repeat the version, once as a folder and once in the file
    // name.
    EXPECT_EQ(package.url, "https://downloads.dunverra.com/launcher/" + row.version +
                               "/DUNVERRA-DESKTOP-" + row.version + "-setup.exe");
    EXPECT_EQ(package.size_bytes, row.size);
  }
}

// What the demo account and the admin files hold.
TEST(DemoMockFiles, AccountInstalledDevicesAndAuditMatchTheirRows) {
  using dunverra_core::actions::Entitlement;
  using dunverra_ipc::launcher::LicenseSource;
  // The demo account's entitlements are compared whole, so order, status and license source all
  // count.
  const MockAccount& account = demo().account;
  EXPECT_EQ(account.display_name, "Utente demo");
  const std::vector<MockEntitlement> entitlements = {
      {"demo-velluto-comp", Entitlement::active, LicenseSource::Purchase},
      {"demo-brina-delay", Entitlement::active, LicenseSource::Purchase},
      {"demo-faro-eq", Entitlement::active, LicenseSource::Redeem},
      {"demo-cometa-synth", Entitlement::active, LicenseSource::Purchase},
      {"demo-orbita-studio", Entitlement::active, LicenseSource::Purchase},
      {"demo-prisma-beta", Entitlement::active, LicenseSource::Purchase},
      {"demo-coro-antico", Entitlement::active, LicenseSource::Purchase},
      {"demo-quiete-denoise", Entitlement::active, LicenseSource::Purchase},
      {"demo-nimbus-reverb", Entitlement::revoked, LicenseSource::Purchase},
      {"demo-lampo-transient", Entitlement::pending_verification, LicenseSource::Purchase},
  };
  EXPECT_EQ(account.entitlements, entitlements);

  // Installed versions are turned into text in a map sorted by id, so the expected values can be
  // written as plain strings.
  std::map<std::string, std::string> installed;
  for (const auto& [id, version] : demo().installed) installed[id] = version.to_string();
  EXPECT_EQ(installed, (std::map<std::string, std::string>{{"demo-brina-delay", "2.0.1"},
                                                           {"demo-cometa-synth", "1.5.0"},
                                                           {"demo-coro-antico", "1.3.0"},
                                                           {"demo-nimbus-reverb", "2.0.0"},
                                                           {"demo-velluto-comp", "1.1.0"}}));

  using dunverra_core::platform::KeyProtection;
  using dunverra_core::target::Os;
  using dunverra_ipc::admin::AuditAction;
  using dunverra_ipc::admin::AuditResult;
  using dunverra_ipc::admin::DeviceStatus;
  // Devices are compared in file order, their enrolment and last-seen times as plain text.
  const std::vector<MockDevice> devices = {
      {"dev-questo-pc", "Questo PC (demo)", Os::windows, KeyProtection::software,
       DeviceStatus::Active, "2026-10-01T10:00:00Z", "2026-10-23T11:50:00Z"},
      {"dev-mac-studio", "Mac dello studio (demo)", Os::macos, KeyProtection::hardware,
       DeviceStatus::Active, "2026-09-12T15:30:00Z", "2026-10-20T18:05:00Z"},
      {"dev-portatile-vecchio", "Vecchio portatile (demo)", Os::windows, KeyProtection::software,
       DeviceStatus::Revoked, "2026-03-02T09:00:00Z", "2026-06-30T12:00:00Z"},
  };
  EXPECT_EQ(demo().devices, devices);
  // Audit entries are compared in file order; the last two rows are not in time order, so this
  // also shows the loader keeps file order instead of sorting by time.
  const std::vector<MockAuditEntry> audit = {
      {"2026-10-22T09:00:00Z", "dev-questo-pc", AuditAction::LauncherReleasePublished,
       "launcher 0.2.0", AuditResult::Success},
      {"2026-10-21T09:00:00Z", "dev-questo-pc", AuditAction::ReleasePublished,
       "demo-velluto-comp 1.2.0", AuditResult::Success},
      {"2026-10-20T09:00:00Z", "dev-mac-studio", AuditAction::ProductPublished, "demo-aurora-gate",
       AuditResult::Success},
      {"2026-10-18T09:00:00Z", "dev-mac-studio", AuditAction::ReleasePublished,
       "demo-prisma-beta 0.9.0-beta.2", AuditResult::Success},
      {"2026-10-15T08:55:00Z", "dev-questo-pc", AuditAction::ReleaseUploadFailed,
       "demo-gelo-limiter 1.0.0", AuditResult::Failure},
      {"2026-10-15T09:00:00Z", "dev-questo-pc", AuditAction::ReleasePublished,
       "demo-gelo-limiter 1.0.0", AuditResult::Success},
  };
  EXPECT_EQ(demo().audit_entries, audit);
}

// --- The mark-up of the texts -----------------------------------------------------

// Which constructs a parsed document uses, its links in order, and whether
// its last inline is a link.
struct Constructs {
  // Each flag turns true once any block or inline of that kind appears anywhere in the document.
  bool paragraph = false, strong = false, emphasis = false, bulleted = false, numbered = false;
  // Link targets in document order, including links nested in strong or emphasis.
  std::vector<std::string> links;
  // True only when the last inline of the last block is a link at the top level of its paragraph
  // or list item.
  bool ends_with_link = false;
};

// Walks an inline list depth first, recording constructs and link targets. The end flag is cleared
// on every inline and set only by a link, then cleared again after a strong or emphasis subtree,
// so a link wrapped in strong at the very end does not count. Example: [text, Link] leaves it
// true, [Link, text] and [Strong[Link]] leave it false. A link's own content is not walked.
void visit(const dunverra_core::rich_text::InlineList& inlines, Constructs& found) {
  namespace rt = dunverra_core::rich_text;
  for (const rt::Inline& inline_node : inlines) {
    found.ends_with_link = false;
    if (const auto* strong = std::get_if<rt::Strong>(&inline_node.node)) {
      found.strong = true;
      visit(strong->content, found);
      found.ends_with_link = false;
    } else if (const auto* emphasis = std::get_if<rt::Emphasis>(&inline_node.node)) {
      found.emphasis = true;
      visit(emphasis->content, found);
      found.ends_with_link = false;
    } else if (const auto* link = std::get_if<rt::Link>(&inline_node.node)) {
      found.links.push_back(link->href);
      found.ends_with_link = true;
    }
  }
}

// Parses the markup and folds every block into one Constructs. The end flag is cleared at each
// block, so it reflects only the last block, and a last block that is neither paragraph nor list
// leaves it false. An ordered list sets numbered, any other list bulleted, and every item is
// walked in turn.
Constructs constructs_of(std::string_view markup) {
  namespace rt = dunverra_core::rich_text;
  Constructs found;
  for (const rt::Block& block : rt::parse(markup).blocks) {
    found.ends_with_link = false;
    if (const auto* paragraph = std::get_if<rt::Paragraph>(&block.node)) {
      found.paragraph = true;
      visit(paragraph->content, found);
    } else if (const auto* list = std::get_if<rt::List>(&block.node)) {
      (list->ordered ? found.numbered : found.bulleted) = true;
      for (const auto& item : list->items) visit(item, found);
    }
  }
  return found;
}

// Across all descriptions each construct must appear at least once; only demo-velluto-comp's
// description may link, once, ending with that link. Release notes and announcement bodies are
// then checked the same way.
TEST(DemoTexts, DescriptionsUseEveryConstructAndLinkOnlyWhereExpected) {
  Constructs all;
  for (const auto& p : demo().products) {
    const Constructs found = constructs_of(p.description);
    // Flags are merged with |=, so a construct found in any one description counts.
    all.paragraph |= found.paragraph;
    all.strong |= found.strong;
    all.emphasis |= found.emphasis;
    all.bulleted |= found.bulleted;
    all.numbered |= found.numbered;
    if (p.product_id == "demo-velluto-comp") {
      EXPECT_EQ(found.links,
                std::vector<std::string>{"https://www.dunverra.com/prodotti/demo-velluto-comp"});
      EXPECT_TRUE(found.ends_with_link);
    } else {
      EXPECT_THAT(found.links, ::testing::IsEmpty()) << p.product_id;
    }
  }
  EXPECT_TRUE(all.paragraph && all.strong && all.emphasis && all.bulleted && all.numbered);

  for (const auto& r : demo().releases) {
    // Dereferences the notes unchecked, relying on the release test that every demo release has
    // them.
    const Constructs found = constructs_of(*r.notes);
    if (r.product_id == "demo-velluto-comp" && r.version.to_string() == "1.2.0") {
      EXPECT_EQ(found.links, std::vector<std::string>{
                                 "https://www.dunverra.com/prodotti/demo-velluto-comp/changelog"});
      EXPECT_TRUE(found.ends_with_link);
    } else {
      EXPECT_THAT(found.links, ::testing::IsEmpty()) << r.product_id << " " << r.version;
    }
  }
  for (const auto& a : demo().announcements) {
    // Only ann-evento-novembre may link, to its event page; every other body must have no links.
    const std::vector<std::string> expected =
        a.announcement_id == "ann-evento-novembre"
            ? std::vector<std::string>{"https://www.dunverra.com/eventi/novembre"}
            : std::vector<std::string>{};
    EXPECT_EQ(constructs_of(a.body).links, expected) << a.announcement_id;
  }
}

// --- Loading documents that tests give ------------------------------------------

const std::string kAccount = R"({"display_name": "Prova", "entitlements": []})";

// Builds a minimal product document the loader accepts; extra is pasted just before the closing
// brace, so text adding keys must begin with a comma.
std::string product_json(std::string_view id, std::string_view extra = "") {
  return R"({"schema_version": 1, "product_id": ")" + std::string(id) +
         R"(", "title": "Prova", "kind": "plugin", "category": "eq", "access": "paid",
            "status": "published", "summary": "Una prova.", "description": "Una prova.",
            "formats": ["vst3"], "media": {"icon": {"reference": "demo/icon.png", "alt": "Icona"},
            "gallery": []})" +
         std::string(extra) + "}";
}

// A bundle product listing exactly two item ids; the ids are pasted unchecked, so tests can name
// missing products or the bundle itself.
std::string bundle_json(std::string_view id, std::string_view first, std::string_view second) {
  return R"({"schema_version": 1, "product_id": ")" + std::string(id) +
         R"(", "title": "Raccolta", "kind": "bundle", "category": "eq", "access": "paid",
            "status": "published", "summary": "Una raccolta.", "description": "Una raccolta.",
            "formats": ["vst3"], "media": {"icon": {"reference": "demo/icon.png", "alt": "Icona"},
            "gallery": []}, "bundle_items": [")" +
         std::string(first) + R"(", ")" + std::string(second) + R"("]})";
}

// A stable 1.0.0 release of the given product with a single Windows x64 artifact; the product id
// is the only part tests vary.
std::string release_json(std::string_view product_id) {
  return R"({"schema_version": 1, "product_id": ")" + std::string(product_id) +
         R"(", "version": "1.0.0", "channel": "stable", "published_at": "2026-01-01T00:00:00Z",
            "artifacts": [{"os": "windows", "arch": "x64", "format": "zip",
            "install_method": "approved-installer-adapter", "size_bytes": 10,
            "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
            "download_reference": "demo/prova.zip"}]})";
}

// The product with its icon's "alt" given twice.
std::string with_repeated_icon_alt(std::string text) {
  // find returns the first "alt" key, which is the icon's since the gallery is empty; inserting a
  // copy before it gives the icon object two alt keys.
  const std::string alt = R"("alt": "Icona")";
  text.insert(text.find(alt), alt + ", ");
  return text;
}

// Returns "loaded" on success and the error's display otherwise, so tables can compare whole
// messages as strings.
std::string error_of(std::vector<DemoFile> files) {
  const auto dataset = MockDataset::from_files(files);
  return dataset ? "loaded" : dataset.error().display();
}

// The account file alone is enough to load, leaving every other collection empty.
TEST(FromFiles, TheAccountAloneLoadsAndIsRequired) {
  const auto dataset =
      MockDataset::from_files(std::vector<DemoFile>{{"mock/account.json", kAccount}});
  ASSERT_TRUE(dataset) << dataset.error().display();
  EXPECT_EQ(dataset->account, (MockAccount{"Prova", {}}));
  EXPECT_TRUE(dataset->products.empty() && dataset->releases.empty() &&
              dataset->announcements.empty() && dataset->launcher_updates.empty() &&
              dataset->installed.empty() && dataset->devices.empty() &&
              dataset->audit_entries.empty());

  const std::string product = product_json("demo-a");
  // Without the account file, a lone product and an empty file list fail with the same message.
  EXPECT_EQ(error_of({{"products/demo-a.json", product}}), "mock/account.json: missing");
  EXPECT_EQ(error_of({}), "mock/account.json: missing");
}

// A second account file replaces the first as a whole, and within installed.json a later entry for
// the same product wins.
TEST(FromFiles, LaterAccountFilesAndInstalledEntriesReplaceEarlierOnes) {
  const std::string product = product_json("demo-a");
  // Two entries for one product; the second, a pre-release, must be the one kept.
  const std::string installed = R"({"installed": [{"product_id": "demo-a", "version": "1.0.0"},
                                                  {"product_id": "demo-a", "version": "2.0.0-rc.1"}]})";
  const auto dataset = MockDataset::from_files(
      std::vector<DemoFile>{{"mock/account.json", kAccount},
                            {"products/demo-a.json", product},
                            {"mock/installed.json", installed},
                            {"mock/account.json", R"({"display_name": "Seconda", "entitlements": [
          {"product_id": "demo-a", "status": "active", "source": "free_claim"}]})"}});
  ASSERT_TRUE(dataset) << dataset.error().display();
  EXPECT_EQ(dataset->account.display_name, "Seconda");
  ASSERT_EQ(dataset->account.entitlements.size(), 1u);
  EXPECT_EQ(dataset->account.entitlements[0].source,
            dunverra_ipc::launcher::LicenseSource::FreeClaim);
  ASSERT_EQ(dataset->installed.size(), 1u);
  // The pre-release version survives loading, while build metadata is refused in a later test.
  EXPECT_EQ(dataset->installed.at("demo-a").to_string(), "2.0.0-rc.1");
}

// Device and audit times are kept as the text given, and an audit entry's device id is not matched
// against the listed devices.
TEST(FromFiles, DeviceAndAuditTimesAreNotValidated) {
  const auto dataset = MockDataset::from_files(std::vector<DemoFile>{
      {"mock/account.json", kAccount},
      {"mock/admin-devices.json", R"({"devices": [{"device_id": "d", "label": "L",
          "platform": "macos", "protection": "hardware", "status": "revoked",
          "enrolled_at": "ieri", "last_seen_at": ""}]})"},
      {"mock/admin-audit.json", R"({"entries": [{"at": "mai", "device_id": "altro",
          "action": "auth_failed", "resource": "x", "result": "failure"}]})"}});
  ASSERT_TRUE(dataset) << dataset.error().display();
  ASSERT_EQ(dataset->devices.size(), 1u);
  // Text that is no timestamp is kept unchanged.
  EXPECT_EQ(dataset->devices[0].enrolled_at, "ieri");
  ASSERT_EQ(dataset->audit_entries.size(), 1u);
  EXPECT_EQ(dataset->audit_entries[0].at, "mai");
}

// Each row: one document added after a valid account; the display of the error.
struct Refusal {
  std::string path;
  std::string text;
  std::string error;
};

// Each row is loaded after a valid account, so the reported error can only come from the row's own
// document.
void expect_refusals(const std::vector<Refusal>& rows) {
  for (const Refusal& row : rows) {
    EXPECT_EQ(error_of({{"mock/account.json", kAccount}, {row.path, row.text}}), row.error)
        << row.path << " " << row.text;
  }
}

// Paths are refused by name when they fall outside the known directories and file names: an
// unknown mock file, a known name with a suffix and an unknown directory.
TEST(FromFiles, RefusesPathsOutsideTheDataset) {
  expect_refusals({
      {"mock/other.json", "{}", "mock/other.json: unexpected file in the demo dataset"},
      {"mock/account.json.bak", "{}", "mock/account.json.bak: unexpected file in the demo dataset"},
      {"extras/x.json", "{}", "extras/x.json: unexpected file in the demo dataset"},
      // The path is judged before the text is parsed.
      {"notes.txt", "not json", "notes.txt: unexpected file in the demo dataset"},
  });
}

// Manifests go through the same readers as the catalog, and their messages are passed on after the
// file path.
TEST(FromFiles, RefusesManifestsThatTheCatalogReadersRefuse) {
  expect_refusals({
      {"products/demo-a.json", "{\"schema_version\": 1,",
       "products/demo-a.json: parse error at line 1, column 22: syntax error while parsing "
       "object key - unexpected end of input; expected string literal"},
      {"products/demo-a.json", R"({"schema_version": 2})",
       "products/demo-a.json: unsupported_schema_version at \"/schema_version\": "
       "unsupported schema_version 2; this build understands 1"},
      {"releases/demo-a-1.0.0.json", R"({"schema_version": 1, "product_id": "demo-a"})",
       "releases/demo-a-1.0.0.json: missing_field at \"/version\": missing required field "
       "\"version\""},
      {"announcements/ann-x.json", "[]",
       "announcements/ann-x.json: invalid_value at \"\": the manifest must be a JSON object"},
      {"launcher-releases/1.0.0.json", R"({"schema_version": 1})",
       "launcher-releases/1.0.0.json: missing_field at \"/version\": missing required field "
       "\"version\""},
      // Trailing data and repeated keys are refused in every document, nested ones too.
      {"products/demo-a.json", product_json("demo-a") + " {}",
       "products/demo-a.json: parse error at line 4, column 29: syntax error while parsing "
       "value - unexpected '{'; expected end of input"},
      {"products/demo-a.json", with_repeated_icon_alt(product_json("demo-a")),
       "products/demo-a.json: duplicate field `alt` at /media/icon"},
  });
}

// Installed versions must be full semantic versions without build metadata: "1.0" lacks a patch
// number and "1.0.0+b1" carries metadata.
TEST(FromFiles, RefusesInstalledVersionsThatAreNotSemanticVersions) {
  expect_refusals({
      {"mock/installed.json", R"({"installed": [{"product_id": "demo-a", "version": "1.0"}]})",
       "mock/installed.json: not a valid semantic version: unexpected end of input while parsing "
       "minor"},
      {"mock/installed.json", R"({"installed": [{"product_id": "demo-a", "version": "1.0.0+b1"}]})",
       "mock/installed.json: build metadata (`+...`) is not allowed"},
  });
}

TEST(FromFiles, RefusesMockFilesThatBreakTheirClosedFormat) {
  // The expected-keys part shared by the entitlement messages.
  const std::string entitlement_keys = "expected one of `product_id`, `status`, `source`";
  // The mock files have a closed shape: unknown or missing keys, enum spellings other than the
  // exact lower-case strings, wrong JSON types, repeated keys and trailing values are each
  // refused, most messages with a pointer to the offending place.
  expect_refusals({
      // Unknown and missing keys.
      {"mock/account.json",
       R"({"display_name": "P", "entitlements": [{"product_id": "a", "status": "active",
           "source": "purchase", "since": "2026"}]})",
       "mock/account.json: unknown field `since`, " + entitlement_keys +
           " at /entitlements/0/since"},
      {"mock/account.json",
       R"({"display_name": "P", "entitlements": [{"product_id": "a", "status": "active"}]})",
       "mock/account.json: missing field `source` at /entitlements/0"},
      {"mock/account.json", R"({"entitlements": []})",
       "mock/account.json: missing field `display_name`"},
      {"mock/installed.json", R"({"installed": [], "removed": []})",
       "mock/installed.json: unknown field `removed`, expected one of `installed` at /removed"},
      // Enumerations: exact spellings only, as strings.
      {"mock/account.json",
       R"({"display_name": "P", "entitlements": [{"product_id": "a", "status": "Active",
           "source": "purchase"}]})",
       "mock/account.json: unknown variant `Active`, expected one of `signed_out`, `not_owned`, "
       "`active`, `revoked`, `pending_verification`, `account_unavailable` at "
       "/entitlements/0/status"},
      {"mock/account.json",
       R"({"display_name": "P", "entitlements": [{"product_id": "a", "status": "owner",
           "source": "purchase"}]})",
       "mock/account.json: unknown variant `owner`, expected one of `signed_out`, `not_owned`, "
       "`active`, `revoked`, `pending_verification`, `account_unavailable` at "
       "/entitlements/0/status"},
      {"mock/account.json",
       R"({"display_name": "P", "entitlements": [{"product_id": "a", "status": {"active": null},
           "source": "purchase"}]})",
       "mock/account.json: invalid type: map, expected variant identifier one of `signed_out`, "
       "`not_owned`, `active`, `revoked`, `pending_verification`, `account_unavailable` at "
       "/entitlements/0/status"},
      {"mock/admin-devices.json",
       R"({"devices": [{"device_id": "d", "label": "L", "platform": "linux",
           "protection": "software", "status": "active", "enrolled_at": "", "last_seen_at": ""}]})",
       "mock/admin-devices.json: unknown variant `linux`, expected `windows` or `macos` at "
       "/devices/0/platform"},
      {"mock/admin-devices.json",
       R"({"devices": [{"device_id": "d", "label": "L", "platform": "macos",
           "protection": "tpm", "status": "active", "enrolled_at": "", "last_seen_at": ""}]})",
       "mock/admin-devices.json: unknown variant `tpm`, expected `hardware` or `software` at "
       "/devices/0/protection"},
      {"mock/admin-audit.json",
       R"({"entries": [{"at": "", "device_id": "d", "action": "release_published",
           "resource": "r", "result": "ok"}]})",
       "mock/admin-audit.json: unknown variant `ok`, expected `success` or `failure` at "
       "/entries/0/result"},
      // Wrong JSON types.
      {"mock/account.json", R"({"display_name": 5, "entitlements": []})",
       "mock/account.json: invalid type: integer `5`, expected a string at /display_name"},
      {"mock/account.json", R"({"display_name": "P", "entitlements": {}})",
       "mock/account.json: invalid type: map, expected a sequence at /entitlements"},
      {"mock/installed.json", R"({"installed": [{"product_id": "demo-a", "version": 1}]})",
       "mock/installed.json: invalid type: integer `1`, expected a string at /installed/0/version"},
      {"mock/admin-audit.json", R"([])",
       "mock/admin-audit.json: invalid type: sequence, expected struct MockAuditFile"},
      // A repeated key, and a second value after the document.
      {"mock/account.json",
       R"({"display_name": "P", "entitlements": [{"product_id": "a", "product_id": "b",
           "status": "active", "source": "purchase"}]})",
       "mock/account.json: duplicate field `product_id` at /entitlements/0"},
      {"mock/account.json", kAccount + " " + kAccount,
       "mock/account.json: parse error at line 1, column 47: syntax error while parsing value - "
       "unexpected '{'; expected end of input"},
  });
}

// --- The cross-checks ---------------------------------------------------------------

TEST(FromFiles, CrossChecksEveryProductIdInTheirOrder) {
  const std::string a = product_json("demo-a");
  // A bundle listing itself is accepted, because its own id is a known product.
  const std::string bundle_ok = bundle_json("demo-b", "demo-a", "demo-b");
  // Names a product that no file defines.
  const std::string bundle_bad = bundle_json("demo-b", "demo-a", "demo-missing-item");
  const std::string release_ok = release_json("demo-a");
  const std::string release_bad = release_json("demo-missing-release");
  // The first entitlement is valid; the second names an unknown product.
  const std::string account_bad = R"({"display_name": "P", "entitlements": [
      {"product_id": "demo-a", "status": "active", "source": "purchase"},
      {"product_id": "demo-missing-right", "status": "revoked", "source": "bundle"}]})";
  const std::string installed_bad =
      R"({"installed": [{"product_id": "demo-missing-install", "version": "1.0.0"}]})";

  struct Row {
    std::string name;
    std::vector<DemoFile> files;
    std::string error;
  };
  // Cross-checks run in a fixed order, release product ids, then bundle items, then entitlements,
  // then installed versions, and only the first failure is reported whatever the file order; each
  // ordering row combines two faults to pin which check comes first.
  const std::vector<Row> rows = {
      {"all known (a bundle may list itself)",
       {{"mock/account.json", kAccount},
        {"products/demo-a.json", a},
        {"products/demo-b.json", bundle_ok},
        {"releases/demo-a-1.0.0.json", release_ok}},
       "loaded"},
      {"release of a missing product",
       {{"mock/account.json", kAccount},
        {"products/demo-a.json", a},
        {"releases/demo-x-1.0.0.json", release_bad}},
       "releases: unknown product demo-missing-release"},
      {"bundle item of a missing product",
       {{"mock/account.json", kAccount},
        {"products/demo-a.json", a},
        {"products/demo-b.json", bundle_bad}},
       "products: unknown product demo-missing-item"},
      {"releases are checked before bundle items",
       {{"mock/account.json", kAccount},
        {"products/demo-b.json", bundle_bad},
        {"products/demo-a.json", a},
        {"releases/demo-x-1.0.0.json", release_bad}},
       "releases: unknown product demo-missing-release"},
      {"bundle items before entitlements",
       {{"mock/account.json", account_bad},
        {"products/demo-a.json", a},
        {"products/demo-b.json", bundle_bad}},
       "products: unknown product demo-missing-item"},
      {"entitlement of a missing product",
       {{"mock/account.json", account_bad}, {"products/demo-a.json", a}},
       "mock/account.json: unknown product demo-missing-right"},
      {"entitlements before installed versions",
       {{"mock/account.json", account_bad},
        {"products/demo-a.json", a},
        {"mock/installed.json", installed_bad}},
       "mock/account.json: unknown product demo-missing-right"},
      {"installed version of a missing product",
       {{"mock/account.json", kAccount},
        {"products/demo-a.json", a},
        {"mock/installed.json", installed_bad}},
       "mock/installed.json: unknown product demo-missing-install"},
  };
  // The row name is printed on failure to tell the cases apart.
  for (const Row& row : rows) EXPECT_EQ(error_of(row.files), row.error) << row.name;
}

// Announcements, duplicate products and audit devices are taken as they are.
TEST(FromFiles, LeavesAnnouncementTargetsAndDuplicateProductsUnchecked) {
  // Announcements pointing at unknown products, and two files defining the same product id, both
  // load without error.
  const std::string a = product_json("demo-a");
  const std::string announcement = R"({"schema_version": 1, "announcement_id": "ann-x",
      "kind": "update", "status": "published", "language": "it", "audience": "product_owners",
      "title": "Novità", "body": "Testo.", "product_id": "demo-nowhere",
      "link": {"kind": "product", "product_id": "demo-elsewhere"}, "featured": false,
      "priority": 1, "starts_at": "2026-01-01T00:00:00Z"})";
  const auto dataset =
      MockDataset::from_files(std::vector<DemoFile>{{"mock/account.json", kAccount},
                                                    {"products/demo-a.json", a},
                                                    {"products/demo-a-copy.json", a},
                                                    {"announcements/ann-x.json", announcement}});
  ASSERT_TRUE(dataset) << dataset.error().display();
  // Both copies of demo-a are kept, one per file.
  EXPECT_EQ(dataset->products.size(), 2u);
  EXPECT_EQ(dataset->announcements.size(), 1u);
}

TEST(LoadOrStop, StopsTheProgramWithTheErrorsDisplay) {
  // The first pattern is anchored, so the output must begin with the prefix and the message end in
  // a newline; the second only needs to appear somewhere in the output.
  EXPECT_DEATH(load_or_stop({}),
               "^\\[dunverra\\] invalid demo dataset: mock/account\\.json: missing\n");
  // A release for a product absent from the set trips the cross-check rather than a parse error.
  const std::string release = release_json("demo-nowhere");
  const std::vector<DemoFile> files = {{"mock/account.json", kAccount},
                                       {"releases/demo-nowhere-1.0.0.json", release}};
  EXPECT_DEATH(load_or_stop(files), "invalid demo dataset: releases: unknown product demo-nowhere");
}

}  // namespace
}  // namespace dunverra_mock::data
