// The catalog query of the backend over the demo dataset and over the large
// catalog of 1000 generated products, signed in and signed out, with any
// query the bytes describe (search text of any Unicode, any filters, either
// order). The answer is exactly the listed products that pass every filter,
// in the order the sort names, with `total` their number; the same query
// asked twice answers the same bytes, and its text with white space around it
// and its ASCII letters in upper case answers the same page.
#include <fuzzer/FuzzedDataProvider.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/ipc/json.hpp"
#include "dunverra/mock/data.hpp"
#include "dunverra/mock/generator.hpp"
#include "dunverra/mock/launcher.hpp"
#include "dunverra/mock/queries.hpp"
#include "dunverra/mock/testing/manual_clock.hpp"
#include "dunverra/mock/views.hpp"

namespace {

namespace ipc = dunverra_ipc::launcher;
using dunverra_core::actions::Entitlement;
using dunverra_core::manifest::product::Access;
using dunverra_core::manifest::product::Product;
using dunverra_core::manifest::product::ProductStatus;
using dunverra_core::target::Os;
using dunverra_mock::launcher::MockLauncherBackend;

void require(bool condition) {
  if (!condition) std::abort();
}

std::string lower(const std::string& text) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  return wide.toUTF8String(out);
}

// One product as the oracle sees it: its record, and what the backend holds
// about it apart from the record.
struct Entry {
  const Product* product;
  std::string lower_title;
  std::string lower_summary;
  std::vector<Os> platforms;
  Entitlement entitlement;
};

// A backend and, in the backend's order, the products it lists.
struct Catalog {
  std::vector<Product> products;
  std::unique_ptr<MockLauncherBackend> backend;
  std::vector<Entry> listed;

  Catalog(bool large, bool signed_in) {
    using namespace dunverra_mock;
    products = data::load_or_stop().products;
    backend = std::make_unique<MockLauncherBackend>(launcher::MockLauncherOptions::embedded(
        {*dunverra_core::target::OsVersion::parse("14.5"), Os::macos,
         dunverra_core::target::HostArch::arm64},
        "/nonexistent/downloads", std::make_unique<testing::ManualClock>()));
    if (large) {
      const auto generated = generator::generate_catalog(1000, generator::BACKEND_SEED);
      require(generated.has_value());
      products.insert(products.end(), generated->products.begin(), generated->products.end());
      ipc::DevStatePatch patch;
      patch.large_catalog = true;
      require(backend->update_dev_state(patch).has_value());
    }
    require((signed_in ? backend->sign_in() : backend->sign_out()).has_value());
    for (const Product& product : products) {
      if (!dunverra_mock::queries::listed(product)) continue;
      listed.push_back({&product, lower(product.title), lower(product.summary),
                        dunverra_mock::views::platforms(backend->releases_of(product.product_id)),
                        backend->entitlement(product.product_id).entitlement});
    }
    // The demo account owns listed products, so "owned" has something to find.
    require(signed_in == std::any_of(listed.begin(), listed.end(), [](const Entry& entry) {
              return entry.entitlement == Entitlement::active;
            }));
  }
};

Catalog& catalog(bool large, bool signed_in) {
  static Catalog catalogs[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  return catalogs[(large ? 2 : 0) + (signed_in ? 0 : 1)];
}

template <class E>
std::vector<E> draw_list(FuzzedDataProvider& input) {
  std::vector<E> list(input.ConsumeIntegralInRange<std::size_t>(0, 3));
  for (E& value : list) {
    value = static_cast<E>(input.ConsumeIntegralInRange<std::size_t>(
        0, dunverra_core::EnumTexts<E>::values.size() - 1));
  }
  return list;
}

void append_utf8(std::string& out, char32_t c) {
  icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
}

// Text of any Unicode, mostly ASCII so that it also matches: a byte below
// 0x80 is itself, any other byte starts a code point drawn from two more.
std::string decode_text(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] < 0x80) {
      text += static_cast<char>(bytes[i]);
      continue;
    }
    char32_t c = static_cast<char32_t>(bytes[i] & 0x7f) << 16;
    for (int more = 0; more < 2 && i + 1 < bytes.size(); ++more) c |= bytes[++i] << (8 - 8 * more);
    c %= 0x110000;
    if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;  // no lone surrogate reaches the reader
    append_utf8(text, c);
  }
  return text;
}

template <class T>
bool passes(const std::vector<T>& allowed, const T& value) {
  return allowed.empty() || std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

template <class T>
bool passes_any(const std::vector<T>& allowed, const std::vector<T>& values) {
  return allowed.empty() || std::any_of(values.begin(), values.end(),
                                        [&](const T& value) { return passes(allowed, value); });
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

bool passes_text(const Entry& entry, const std::string& needle) {
  const Product& product = *entry.product;
  return needle.empty() || contains(entry.lower_title, needle) ||
         contains(entry.lower_summary, needle) || contains(product.product_id, needle) ||
         std::any_of(product.tags.begin(), product.tags.end(),
                     [&](const std::string& tag) { return contains(tag, needle); });
}

bool passes_license(const std::vector<ipc::LicenseFilter>& filters, const Entry& entry) {
  return filters.empty() ||
         std::any_of(filters.begin(), filters.end(), [&](ipc::LicenseFilter filter) {
           switch (filter) {
             case ipc::LicenseFilter::Owned:
               return entry.entitlement == Entitlement::active;
             case ipc::LicenseFilter::NotOwned:
               return entry.entitlement == Entitlement::signed_out ||
                      entry.entitlement == Entitlement::not_owned;
             case ipc::LicenseFilter::Free:
               return entry.product->access == Access::free;
           }
           return false;
         });
}

bool passes_all(const ipc::CatalogQuery& query, const std::string& needle, const Entry& entry) {
  const Product& product = *entry.product;
  return passes_text(entry, needle) && passes(query.kinds, product.kind) &&
         passes_any(query.os, entry.platforms) && passes_any(query.formats, product.formats) &&
         passes(query.categories, product.category) && passes_license(query.license, entry);
}

// Whether `a` stands before `b`; neither does for equal keys, which keep the
// list's order.
bool before(ipc::CatalogSort sort, const Entry& a, const Entry& b) {
  const bool a_archived = a.product->status == ProductStatus::archived;
  const bool b_archived = b.product->status == ProductStatus::archived;
  if (a_archived != b_archived) return b_archived;
  if (sort == ipc::CatalogSort::Title) return a.lower_title < b.lower_title;
  const auto& a_listed = a.product->listed_at;
  const auto& b_listed = b.product->listed_at;
  if (a_listed.has_value() != b_listed.has_value()) return a_listed.has_value();
  if (a_listed && *a_listed != *b_listed) return *a_listed > *b_listed;
  return a.product->title < b.product->title;
}

std::vector<std::string> expected_ids(const Catalog& catalog, const ipc::CatalogQuery& query) {
  const std::string needle = dunverra_mock::queries::search_needle(query.text);
  std::vector<const Entry*> kept;
  for (const Entry& entry : catalog.listed) {
    if (passes_all(query, needle, entry)) kept.push_back(&entry);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const Entry* a, const Entry* b) { return before(query.sort, *a, *b); });
  std::vector<std::string> ids;
  for (const Entry* entry : kept) ids.push_back(entry->product->product_id);
  return ids;
}

ipc::CatalogPage ask(Catalog& catalog, const ipc::CatalogQuery& query) {
  auto page = catalog.backend->catalog(query);
  require(page.has_value());
  require(page->total == page->items.size());
  // The os filter looks at the platforms the card shows.
  for (const ipc::ProductCard& card : page->items) require(passes_any(query.os, card.platforms));
  return std::move(*page);
}

}  // namespace

// The catalogs are built before the first input: on a busy machine building
// the two large ones takes seconds, which the time limit of one input must not count.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)catalog(false, true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The settings and filters come from the end of the bytes, the text is the rest.
  FuzzedDataProvider input(data, size);
  const auto setting = input.ConsumeIntegral<std::uint8_t>();
  Catalog& chosen = catalog((setting & 1) != 0, (setting & 2) == 0);
  ipc::CatalogQuery query;
  query.sort = (setting & 4) != 0 ? ipc::CatalogSort::Title : ipc::CatalogSort::Newest;
  query.kinds = draw_list<dunverra_core::manifest::product::ProductKind>(input);
  query.os = draw_list<Os>(input);
  query.formats = draw_list<dunverra_core::manifest::product::Format>(input);
  query.categories = draw_list<dunverra_core::manifest::product::Category>(input);
  query.license = draw_list<ipc::LicenseFilter>(input);
  query.text = decode_text(input.ConsumeRemainingBytes<std::uint8_t>());

  const ipc::CatalogPage page = ask(chosen, query);
  std::vector<std::string> ids;
  for (const ipc::ProductCard& card : page.items) ids.push_back(card.product_id);
  require(ids == expected_ids(chosen, query));

  require(dunverra_ipc::json::to_json_text(ask(chosen, query)) ==
          dunverra_ipc::json::to_json_text(page));
  // Another spelling of the same needle gives the same page.
  ipc::CatalogQuery shouted = query;
  for (char& c : shouted.text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  shouted.text = "\u3000 \t" + shouted.text + "\n\u00a0";
  require(ask(chosen, shouted) == page);
  return 0;
}
