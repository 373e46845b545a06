/*
 * Checks the deterministic catalog generator against values worked out independently. These cover
 * the SplitMix64 outputs, the day-count timestamps, chosen products, and every release of chosen
 * products in a 1,000-product catalog built with BACKEND_SEED. Other tests fix the catalog's
 * totals and the shape every record must have. They also check that equal count and seed reproduce
 * the same JSON documents, and that read_documents turns those documents back into the same
 * products. The 1,000-product catalog is built once and shared through thousand(), so tests only
 * read it. Counts too small for a drawn bundle are refused, and a damaged document makes
 * read_documents stop the process with the record's place in the message.
 */
#include "dunverra/mock/generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dunverra/core/enum_text.hpp"

namespace {

using dunverra_core::to_text;
using dunverra_core::manifest::product::Product;
using dunverra_core::manifest::product::ProductKind;
using dunverra_core::manifest::release::ReleaseManifest;
using namespace dunverra_mock::generator;

// The expected values below were worked out by hand from the generator's rules
// (SplitMix64 from "DUNVERRA", the draw order, the word tables), not taken from
// this implementation's output.

const GeneratedCatalog& thousand() {
  // The function-local static builds the catalog on first use only. The dereference assumes that
  // 1,000 products with BACKEND_SEED are accepted.
  static const GeneratedCatalog catalog = *generate_catalog(1000, BACKEND_SEED);
  return catalog;
}

// Turns a range of enum values into their text names so they compare with plain string lists.
std::vector<std::string> texts(const auto& values) {
  std::vector<std::string> result;
  for (const auto& value : values) result.emplace_back(to_text(value));
  return result;
}

// Keeps the catalog's release order, which the index-by-index comparisons below depend on. The
// pointers stay valid only while the catalog lives, which holds for the static one.
std::vector<const ReleaseManifest*> releases_of(const GeneratedCatalog& catalog,
                                                const std::string& product_id) {
  std::vector<const ReleaseManifest*> result;
  for (const auto& release : catalog.releases) {
    if (release.product_id == product_id) result.push_back(&release);
  }
  return result;
}

// Fixed first outputs for seed 0 and BACKEND_SEED. Any change to next() shifts every later draw,
// and with it every expected value in this file.
TEST(SplitMix64, MatchesThePublishedSequence) {
  SplitMix64 zero(0);
  EXPECT_EQ(zero.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(zero.next(), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(zero.next(), 0x06c45d188009454fULL);
  SplitMix64 backend(BACKEND_SEED);
  EXPECT_EQ(backend.next(), 0x62af48706dff1aa1ULL);
  EXPECT_EQ(backend.next(), 0x2b7f764c4200cd56ULL);
}

// 430 days is 365 to 2025-11-01 plus 65 more, giving 2026-01-05. 719 is 11 days short of two
// years, giving 2026-10-21, the latest listing date the shape test accepts.
TEST(Timestamp, CountsWholeDaysFromTheBase) {
  EXPECT_EQ(timestamp(0), "2024-11-01T09:00:00Z");
  EXPECT_EQ(timestamp(430), "2026-01-05T09:00:00Z");
  EXPECT_EQ(timestamp(719), "2026-10-21T09:00:00Z");
}

// position is the 0-based index in the product list, while the id and title carry the 1-based
// number padded to four digits.
struct ExpectedProduct {
  std::size_t position;
  std::string id;
  std::string title;
  std::string kind;
  std::string category;
  std::string access;
  std::string status;
  std::string listed_at;
  std::vector<std::string> formats;
  std::vector<std::string> tags;
  std::vector<std::string> bundle_items;
};

TEST(GenerateCatalog, ProductsMatchHandWorkedValues) {
  const std::vector<ExpectedProduct> cases{
      {0,
       "demo-gen-0001",
       "DEMO Vetro Verb 0001",
       "plugin",
       "mastering",
       "paid",
       "published",
       "2026-09-02T09:00:00Z",
       {"vst3", "au"},
       {"verb", "sintetico"},
       {}},
      {1,
       "demo-gen-0002",
       "DEMO Ambra EQ 0002",
       "standalone",
       "utility",
       "paid",
       "archived",
       "2025-09-28T09:00:00Z",
       {"standalone"},
       {"eq", "sintetico"},
       {}},
      {2,
       "demo-gen-0003",
       "DEMO Ambra Chorus 0003",
       "bundle",
       "utility",
       "paid",
       "published",
       "2025-06-27T09:00:00Z",
       {"vst3", "au"},
       {"chorus", "sintetico"},
       {"demo-gen-0534", "demo-gen-0247", "demo-gen-0407"}},
      {499,
       "demo-gen-0500",
       "DEMO Tempesta Chorus 0500",
       "plugin",
       "utility",
       "free",
       "published",
       "2026-10-18T09:00:00Z",
       {"vst3"},
       {"chorus", "sintetico"},
       {}},
      {998,
       "demo-gen-0999",
       "DEMO Zefiro Synth 0999",
       "standalone",
       "pitch",
       "paid",
       "published",
       "2025-04-09T09:00:00Z",
       {"standalone"},
       {"synth", "sintetico"},
       {}},
      {999,
       "demo-gen-1000",
       "DEMO Sabbia EQ 1000",
       "plugin",
       "restoration",
       "paid",
       "published",
       "2025-02-18T09:00:00Z",
       {"vst3"},
       {"eq", "sintetico"},
       {}},
  };
  const auto& products = thousand().products;
  ASSERT_EQ(products.size(), 1000u);
  for (const auto& want : cases) {
    SCOPED_TRACE(want.id);
    // For example, position 499 holds demo-gen-0500.
    const Product& p = products[want.position];
    EXPECT_EQ(p.product_id, want.id);
    EXPECT_EQ(p.title, want.title);
    EXPECT_EQ(to_text(p.kind), want.kind);
    EXPECT_EQ(to_text(p.category), want.category);
    EXPECT_EQ(to_text(p.access), want.access);
    EXPECT_EQ(to_text(p.status), want.status);
    // Generated products always carry a listing date.
    ASSERT_TRUE(p.listed_at);
    EXPECT_EQ(p.listed_at->text(), want.listed_at);
    EXPECT_EQ(texts(p.formats), want.formats);
    EXPECT_EQ(p.tags, want.tags);
    // Only the bundle case has items; they name other generated products in drawn order, not
    // sorted.
    EXPECT_EQ(p.bundle_items, want.bundle_items);
    // Fields the generator leaves empty or unset, followed by site and media references built from
    // the id alone.
    EXPECT_TRUE(p.requirements.empty());
    EXPECT_FALSE(p.site_product_slug);
    EXPECT_FALSE(p.publish_at);
    EXPECT_EQ(p.site_url, "https://www.dunverra.com/prodotti/" + want.id);
    EXPECT_EQ(p.media.icon.reference, "demo/generated/" + want.id + "/icon.png");
    ASSERT_EQ(p.media.gallery.size(), 1u);
    EXPECT_EQ(p.media.gallery[0].reference, "demo/generated/" + want.id + "/screenshot-1.png");
  }
}

TEST(GenerateCatalog, NumbersOutsideIdAndTitleArePlainDecimal) {
  const Product& first = thousand().products.front();
  // Only the id and title pad the number; the summary, description and alt texts use it unpadded,
  // as 1 and 1000.
  EXPECT_EQ(first.summary, "Prodotto sintetico numero 1 per i test di prestazioni.");
  EXPECT_EQ(
      first.description,
      "**Prodotto sintetico** generato automaticamente.\n\n- Numero 1\n- Seme deterministico");
  EXPECT_EQ(first.media.icon.alt, "Icona segnaposto 1");
  EXPECT_EQ(first.media.gallery[0].alt, "Schermata segnaposto 1");
  const Product& last = thousand().products.back();
  EXPECT_EQ(last.summary, "Prodotto sintetico numero 1000 per i test di prestazioni.");
  EXPECT_EQ(last.media.icon.alt, "Icona segnaposto 1000");
}

struct ExpectedArtifact {
  std::string os, arch, format, min_os;
  std::uint64_t size;
  std::string sha256;
};
// Per-release expectations, with artifacts listed in the order the release holds them.
struct ExpectedRelease {
  std::string product_id, version, channel, published_at;
  std::vector<ExpectedArtifact> artifacts;
};

TEST(GenerateCatalog, ReleasesMatchHandWorkedValues) {
  // All releases of products 1, 2, 3 (a bundle: none), 500, 999 and 1000.
  const std::vector<ExpectedRelease> cases{
      {"demo-gen-0001",
       "3.0.0",
       "stable",
       "2026-01-01T09:00:00Z",
       {{"macos", "arm64", "pkg", "12.0", 354039836u,
         "9423a4e9244b15a95a76ec06cea9b10b6a2af67fd8c1c0787e8277235c171632"}}},
      {"demo-gen-0002",
       "1.0.0",
       "stable",
       "2025-12-17T09:00:00Z",
       {{"macos", "universal", "dmg", "11.0", 319559523u,
         "c38fbdd188b9a93dbba1af508e91e10f48f70fe0062df75894088c091fb0f08b"}}},
      {"demo-gen-0500",
       "3.0.0",
       "stable",
       "2025-12-09T09:00:00Z",
       {{"windows", "arm64", "zip", "10.0.22000", 400334517u,
         "3f8d38cad7bf651bc7ea43b1b6db9c816b02c9b40480cf4d56bd3ba37ef739e5"},
        {"macos", "arm64", "pkg", "12.0", 62113119u,
         "0f8e2a4f3d3fbc8f6baa3c522a22fc8de98b236920553f8b0cc3f89c5a0c3dc9"}}},
      {"demo-gen-0999",
       "0.0.0-beta.1",
       "beta",
       "2025-12-07T09:00:00Z",
       {{"windows", "x64", "zip", "10.0.19041", 136300299u,
         "6f462490a360dd00604bb97ef2d247f75e26a2b51992b207671baa5ace8d02b5"},
        {"windows", "arm64", "zip", "10.0.22000", 149032253u,
         "57c41b6867e302a179a66fc18860c4e3681550dda09d1f06790570eaaf73e936"},
        {"macos", "universal", "dmg", "11.0", 148660387u,
         "a9ab06acca6e45c51ce1e4aae67d152900d85e5467a777ba16b9a80dbec89f2f"}}},
      {"demo-gen-0999",
       "0.1.0-beta.1",
       "beta",
       "2026-02-06T09:00:00Z",
       {{"windows", "x64", "zip", "10.0.19041", 179432729u,
         "7f6c4089db76cdb2249fc1ed4a014b2c31e6165fdb5d3280181b07fa5ae443fe"},
        {"windows", "arm64", "zip", "10.0.22000", 381581815u,
         "8e20d1481aa65acf132c57c11530910a939eace70898451e3c0dd4745ba888b8"},
        {"macos", "universal", "dmg", "11.0", 217884475u,
         "1f5dea5a53014829e31c07e084a39d96fe380c550f7944a563c061eba3c083fc"}}},
      {"demo-gen-1000",
       "3.0.0",
       "stable",
       "2025-12-16T09:00:00Z",
       {{"macos", "arm64", "pkg", "12.0", 20014356u,
         "4ab4c8557ce08f82e88a4a751f49b7b1c254971baacb495906541b2531e7d740"}}},
      {"demo-gen-1000",
       "3.1.0",
       "stable",
       "2026-02-22T09:00:00Z",
       {{"macos", "arm64", "pkg", "12.0", 167313383u,
         "252d4cde9ad9e39270e746e5f450a82e03b66239609de40801aa80760036260e"}}},
  };
  // demo-gen-0003 is a bundle with no entries in cases, so this checks that it gets zero releases.
  for (const std::string id : {"demo-gen-0001", "demo-gen-0002", "demo-gen-0003", "demo-gen-0500",
                               "demo-gen-0999", "demo-gen-1000"}) {
    SCOPED_TRACE(id);
    const auto got = releases_of(thousand(), id);
    std::vector<const ExpectedRelease*> want;
    for (const auto& c : cases) {
      if (c.product_id == id) want.push_back(&c);
    }
    // Sizes are compared before indexing, so a missing or extra release fails here instead of
    // reading past want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const ReleaseManifest& r = *got[i];
      EXPECT_EQ(r.version.to_string(), want[i]->version);
      EXPECT_EQ(to_text(r.channel), want[i]->channel);
      EXPECT_EQ(r.published_at, want[i]->published_at);
      EXPECT_EQ(r.notes, "Release **sintetica**.");
      ASSERT_EQ(r.artifacts.size(), want[i]->artifacts.size());
      for (std::size_t j = 0; j < r.artifacts.size(); ++j) {
        const auto& a = r.artifacts[j];
        const ExpectedArtifact& w = want[i]->artifacts[j];
        EXPECT_EQ(to_text(a.os), w.os);
        EXPECT_EQ(to_text(a.arch), w.arch);
        EXPECT_EQ(to_text(a.format), w.format);
        ASSERT_TRUE(a.min_os);
        EXPECT_EQ(a.min_os->text(), w.min_os);
        EXPECT_EQ(a.size_bytes, w.size);
        EXPECT_EQ(a.sha256.to_hex(), w.sha256);
        // For example, demo/generated/demo-gen-0001/3.0.0/macos-arm64.pkg.
        EXPECT_EQ(a.download_reference, "demo/generated/" + id + "/" + want[i]->version + "/" +
                                            w.os + "-" + w.arch + "." + w.format);
      }
    }
  }
}

TEST(GenerateCatalog, TotalsOfTheBackendCatalog) {
  const auto& catalog = thousand();
  const auto count_kind = [&](ProductKind kind) {
    return std::count_if(catalog.products.begin(), catalog.products.end(),
                         [&](const Product& p) { return p.kind == kind; });
  };
  EXPECT_EQ(catalog.products.size(), 1000u);
  // 1,000 products, 73 of them bundles without releases, yield 1,871 releases, 153 of them on the
  // beta channel.
  EXPECT_EQ(catalog.releases.size(), 1871u);
  EXPECT_EQ(count_kind(ProductKind::bundle), 73);
  EXPECT_EQ(count_kind(ProductKind::standalone), 201);
  EXPECT_EQ(std::count_if(catalog.releases.begin(), catalog.releases.end(),
                          [](const ReleaseManifest& r) {
                            return r.channel == dunverra_core::manifest::release::Channel::beta;
                          }),
            153);
}

// The shape every generated product and release must have, over all 1000.
TEST(GenerateCatalog, EveryRecordHasTheGeneratedShape) {
  using dunverra_core::manifest::product::Format;
  using dunverra_core::target::Arch;
  using dunverra_core::target::Os;
  const auto& catalog = thousand();
  for (const Product& p : catalog.products) {
    SCOPED_TRACE(p.product_id);
    const auto releases = releases_of(catalog, p.product_id);
    // listed_at is dereferenced unchecked, relying on every generated product having one.
    const std::string listed = p.listed_at->text();
    // The lower bound has no time part, so it sorts before every 2024-11-01 stamp. The upper bound
    // is timestamp(719).
    EXPECT_TRUE(listed >= "2024-11-01" && listed <= "2026-10-21T09:00:00Z" &&
                listed.ends_with("T09:00:00Z"));
    // Standalone products carry only the standalone format and always have a release; every other
    // kind lists vst3 first.
    if (p.kind == ProductKind::standalone) {
      EXPECT_EQ(p.formats, std::vector<Format>{Format::standalone});
      EXPECT_FALSE(releases.empty());
    } else {
      EXPECT_EQ(p.formats.front(), Format::vst3);
    }
    if (p.kind == ProductKind::bundle) {
      const std::set<std::string> distinct(p.bundle_items.begin(), p.bundle_items.end());
      // A bundle holds two or three distinct products other than itself and has no releases of its
      // own.
      EXPECT_TRUE(p.bundle_items.size() == 2 || p.bundle_items.size() == 3);
      EXPECT_EQ(distinct.size(), p.bundle_items.size());
      EXPECT_FALSE(distinct.contains(p.product_id));
      EXPECT_TRUE(releases.empty());
      continue;
    }
    // Each non-bundle has one to three releases, all on the channel of its first release.
    ASSERT_TRUE(releases.size() >= 1 && releases.size() <= 3);
    const bool beta = releases.front()->channel == dunverra_core::manifest::release::Channel::beta;
    const auto major = releases.front()->version.major();
    for (std::size_t w = 0; w < releases.size(); ++w) {
      const ReleaseManifest& r = *releases[w];
      EXPECT_EQ(r.channel, releases.front()->channel);
      // Release w of a beta product is 0.w.0-beta.1, and release w of a stable one is major.w.0
      // with the first release's major. Examples are demo-gen-1000's 3.0.0 and 3.1.0 and
      // demo-gen-0999's 0.0.0-beta.1 and 0.1.0-beta.1.
      EXPECT_EQ(r.version.to_string(),
                beta ? "0." + std::to_string(w) + ".0-beta.1"
                     : std::to_string(major) + "." + std::to_string(w) + ".0");
      // If any artifact of a release is universal, each macOS artifact in it must be universal
      // too, so no release mixes universal and arm64 macOS builds.
      const bool universal = std::any_of(r.artifacts.begin(), r.artifacts.end(),
                                         [](const auto& a) { return a.arch == Arch::universal; });
      for (const auto& a : r.artifacts) {
        // Sizes lie between 5,000,000 and 404,999,999 bytes inclusive.
        EXPECT_TRUE(a.size_bytes >= 5000000 && a.size_bytes <= 404999999);
        if (universal && a.os == Os::macos) {
          EXPECT_EQ(a.arch, Arch::universal);
        }
      }
    }
  }
}

// Documents are compared through their dump() text, each product followed by its releases, so any
// difference in content or order shows up.
TEST(GenerateCatalog, SameCountAndSeedGiveTheSameDocuments) {
  const auto dump = [](const std::vector<ProductDocuments>& documents) {
    std::string text;
    for (const auto& entry : documents) {
      text += entry.product.dump() + "\n";
      for (const auto& release : entry.releases) text += release.dump() + "\n";
    }
    return text;
  };
  const auto first = generate_documents(1000, BACKEND_SEED);
  const auto second = generate_documents(1000, BACKEND_SEED);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(dump(*first), dump(*second));
  // Changing the seed by one must change the dump.
  EXPECT_NE(dump(*first), dump(*generate_documents(1000, BACKEND_SEED + 1)));
  // The catalog path and the documents path agree. Reading the documents back gives the same
  // products, so the documents carry everything a product holds.
  EXPECT_EQ(thousand().products, generate_catalog(1000, BACKEND_SEED)->products);
  EXPECT_EQ(read_documents(*first).products, thousand().products);
}

// A bundle needs two or three distinct products besides itself. With the
// backend's seed the third product is a bundle of three, which a catalog of
// three cannot fill: that count is refused instead of drawing for ever, while
// smaller counts never reach a bundle and four is enough.
TEST(GenerateCatalog, RefusesACountTooSmallForADrawnBundle) {
  struct Case {
    std::size_t count;
    bool refused;
  };
  for (const Case c :
       {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}, Case{4, false}}) {
    SCOPED_TRACE(c.count);
    const auto catalog = generate_catalog(c.count, BACKEND_SEED);
    if (c.refused) {
      ASSERT_FALSE(catalog);
      EXPECT_EQ(catalog.error(), GeneratorError::too_few_products);
    } else {
      ASSERT_TRUE(catalog);
      EXPECT_EQ(catalog->products.size(), c.count);
    }
  }
  EXPECT_EQ(to_string(GeneratorError::too_few_products),
            "too few products to fill a generated bundle with distinct items");
  const auto four = generate_catalog(4, BACKEND_SEED);
  // With four products, the bundle at index 2 draws 0002, 0004 and 0001, kept in drawn order and
  // never including itself (0003).
  EXPECT_EQ(four->products[2].bundle_items,
            (std::vector<std::string>{"demo-gen-0002", "demo-gen-0004", "demo-gen-0001"}));
  // A zero count succeeds with neither products nor releases.
  EXPECT_TRUE(generate_catalog(0, BACKEND_SEED)->releases.empty());
}

TEST(ReadDocumentsDeathTest, ARefusedDocumentStopsWithItsPlace) {
  // Two documents are built. The release case relies on the second, demo-gen-0002, having at least
  // one release.
  auto documents = *generate_documents(2, BACKEND_SEED);
  // Each case damages its own copy so the other cases start from valid documents.
  auto no_title = documents;
  no_title[0].product.erase("title");
  // A product is named by its index in the list, and the field by its JSON pointer.
  EXPECT_DEATH(read_documents(no_title), "generated product 0: missing_field at \"/title\": ");
  auto bad_version = documents;
  bad_version[1].releases[0]["version"] = "one";
  // A release is named by its product's id rather than an index.
  EXPECT_DEATH(read_documents(bad_version),
               "generated release of demo-gen-0002: invalid_value at \"/version\": ");
}

}  // namespace
