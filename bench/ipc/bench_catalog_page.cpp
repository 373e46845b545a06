// A catalog page of 1000 product cards written as the answer text, against
// building the same structure as nlohmann::ordered_json and dumping it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "dunverra/ipc/launcher/feed_records.hpp"

namespace {

namespace launcher = dunverra_ipc::launcher;
namespace product = dunverra_core::manifest::product;
namespace actions = dunverra_core::actions;
using Ordered = nlohmann::ordered_json;

constexpr std::size_t kCards = 1000;

// Each input cycles with a different modulus, so the 1000 cards spread over many combinations; for
// example i = 12 gives entitlement value 0, free access, a site page, online, kind value 0 and
// installed version 1.2.12. The target is fixed at macOS 14.5 on arm64, and the parsed version is
// dereferenced directly.
actions::ProductActions actions_for(std::size_t i) {
  actions::ProductActionInputs inputs{
      "product-" + std::to_string(i),
      {},
      std::nullopt,
      {*dunverra_core::target::OsVersion::parse("14.5"), dunverra_core::target::Os::macos,
       dunverra_core::target::HostArch::arm64}};
  inputs.entitlement = static_cast<actions::Entitlement>(i % 6);
  inputs.access = i % 3 == 0 ? product::Access::free : product::Access::paid;
  inputs.site_page = i % 2 == 0;
  inputs.offline = i % 7 == 0;
  inputs.kind = static_cast<product::ProductKind>(i % 3);
  if (i % 4 == 0)
    inputs.installed = *dunverra_core::version::parse_version("1.2." + std::to_string(i));
  return actions::product_actions(inputs);
}

// Every card carries three formats, two platforms, two badges and a 64-character media name. Its
// title has embedded quotation marks that both writers must escape. listed_at is set on even
// indices and site_url on every third, so null and present optionals both occur.
launcher::CatalogPage catalog_page() {
  launcher::CatalogPage page;
  page.total = kCards;
  page.source = {false, false, "2026-10-23T12:00:00Z", dunverra_ipc::common::DataOrigin::Live};
  for (std::size_t i = 0; i < kCards; ++i) {
    const std::string id = "product-" + std::to_string(i);
    page.items.push_back(launcher::ProductCard{
        id,
        "Riverbero Aurora " + std::to_string(i) + " \"Pro\"",
        static_cast<product::ProductKind>(i % 3),
        static_cast<product::Category>(i % 11),
        "Un riverbero a piastra caldo e profondo, perfetto per voci e batterie — più spazio.",
        {product::Format::vst3, product::Format::au, product::Format::clap},
        {dunverra_core::target::Os::macos, dunverra_core::target::Os::windows},
        {"media/" + std::string(64, 'a') + ".webp", "Icona di " + id,
         "dnvmedia://localhost/media/" + std::string(64, 'a') + ".webp"},
        {dunverra_core::catalog::ContentBadge::newly_listed,
         dunverra_core::catalog::ContentBadge::free},
        actions_for(i),
        i % 2 == 0 ? std::optional<std::string>("2026-10-01T00:00:00Z") : std::nullopt,
        i % 3 == 0 ? std::optional<std::string>("https://www.dunverra.com/p/" + id)
                   : std::nullopt});
  }
  return page;
}

// An empty optional becomes JSON null rather than an omitted key, so the key set matches the
// writer's output.
template <class T>
Ordered optional_value(const std::optional<T>& value) {
  return value ? Ordered(*value) : Ordered(nullptr);
}

Ordered ordered_media(const dunverra_ipc::common::MediaRef& media) {
  Ordered object = Ordered::object();
  object["reference"] = media.reference;
  object["alt"] = media.alt;
  object["url"] = optional_value(media.url);
  return object;
}

// ordered_json keeps insertion order, so the keys are inserted here in the order the writer emits
// them; reordering any line makes page() abort.
Ordered ordered_card(const launcher::ProductCard& card) {
  Ordered object = Ordered::object();
  object["product_id"] = card.product_id;
  object["title"] = card.title;
  object["kind"] = card.kind;
  object["category"] = card.category;
  object["summary"] = card.summary;
  object["formats"] = card.formats;
  object["platforms"] = card.platforms;
  object["icon"] = ordered_media(card.icon);
  object["badges"] = card.badges;
  object["actions"] = card.actions;
  object["listed_at"] = optional_value(card.listed_at);
  object["site_url"] = optional_value(card.site_url);
  return object;
}

// The top-level order is items, total, then source. origin goes through to_text, so it appears as
// text rather than as the enum's number.
std::string ordered_page_text(const launcher::CatalogPage& page) {
  Ordered items = Ordered::array();
  for (const auto& card : page.items) items.push_back(ordered_card(card));
  Ordered source = Ordered::object();
  source["synthetic"] = page.source.synthetic;
  source["offline"] = page.source.offline;
  source["fetched_at"] = page.source.fetched_at;
  source["origin"] = dunverra_core::to_text(page.source.origin);
  Ordered object = Ordered::object();
  object["items"] = std::move(items);
  object["total"] = page.total;
  object["source"] = std::move(source);
  return object.dump();
}

// The lambda runs once, on the first call, which comes before each timed loop. Any difference
// between the two texts aborts the whole program rather than skipping one benchmark.
const launcher::CatalogPage& page() {
  static const launcher::CatalogPage instance = [] {
    launcher::CatalogPage built = catalog_page();
    // Both sides must produce the same text, or the comparison means nothing.
    if (dunverra_ipc::json::to_json_text(built) != ordered_page_text(built)) {
      std::cerr << "the two writers disagree\n";
      std::abort();
    }
    return built;
  }();
  return instance;
}

void BM_CatalogPageWriter(benchmark::State& state) {
  const auto& catalog = page();
  // Every iteration serializes the same page and produces text of the same size, so the last size
  // times the iteration count gives the total bytes.
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = dunverra_ipc::json::to_json_text(catalog);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  // Items are cards, so the rate reads as cards per second; bytes per second adds the text size.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCards));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_CatalogPageOrderedJson(benchmark::State& state) {
  const auto& catalog = page();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = ordered_page_text(catalog);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCards));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Both use microseconds and default timing, so their rows compare directly.
BENCHMARK(BM_CatalogPageWriter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogPageOrderedJson)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
