/*
 * Answers the launcher's read queries (home feed, catalog page, library, product detail and
 * announcements) from the products and announcements held in a QueryContext. Per-product data
 * comes from optional callbacks in the context: releases, entitlement, installed version and
 * activity. A missing callback yields an empty or default value, so the queries still answer.
 * Cards are built through card_with from a product, its releases, a shared CardContext and the
 * ownership view, so callers that already fetched releases or entitlement pass them in. Text
 * search lower-cases with the Unicode root locale and has a byte-wise ASCII fast path.
 */
#include "dunverra/mock/queries.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

#include "dunverra/core/ascii.hpp"
#include "dunverra/core/catalog.hpp"
#include "dunverra/core/select.hpp"

namespace dunverra_mock::queries {
namespace {

namespace ipc = dunverra_ipc::launcher;
using dunverra_core::actions::Entitlement;
using dunverra_core::manifest::announcement::Announcement;
using dunverra_core::manifest::announcement::AnnouncementStatus;
using dunverra_core::manifest::announcement::Audience;
using dunverra_core::manifest::announcement::Language;
using dunverra_core::manifest::product::Access;
using dunverra_core::manifest::product::Product;
using dunverra_core::manifest::product::ProductKind;
using dunverra_core::manifest::product::ProductStatus;
using dunverra_core::time::UtcTimestamp;

// How far back a release still counts as news, in whole seconds (30 days).
constexpr std::int64_t NEWS_WINDOW_SECONDS = 2'592'000;
// How many cards each product row of the home feed shows.
constexpr std::size_t HOME_ROW_LIMIT = 8;
// How many announcements the home feed lists below its hero.
constexpr std::size_t HOME_ANNOUNCEMENT_LIMIT = 6;

views::CardContext card_context(const QueryContext& context) {
  return {context.media_base, context.host,    context.now,
          context.allow_beta, context.offline, context.links_allowed};
}

// Empty releases when the context has no callback.
views::Releases releases_of(const QueryContext& context, std::string_view product_id) {
  return context.releases_of ? context.releases_of(product_id) : views::Releases{};
}

// A default entitlement when the context has no callback.
ProductEntitlement entitlement_of(const QueryContext& context, std::string_view product_id) {
  return context.entitlement_of ? context.entitlement_of(product_id) : ProductEntitlement{};
}

views::Ownership ownership_of(const QueryContext& context, std::string_view product_id,
                              Entitlement entitlement) {
  // installed is nullopt and activity is 0 when their callbacks are absent.
  return {
      .installed =
          context.installed_version_of ? context.installed_version_of(product_id) : std::nullopt,
      .activity = context.activity_of ? context.activity_of(product_id) : std::uint8_t{0},
      .entitlement = entitlement,
  };
}

// A card whose entitlement the caller has already looked up.
ipc::ProductCard card_with(const QueryContext& context, const views::CardContext& cards,
                           const Product& product, views::Releases releases,
                           Entitlement entitlement) {
  return views::product_card(product, releases, cards,
                             ownership_of(context, product.product_id, entitlement));
}

ipc::ProductCard card_in(const QueryContext& context, const views::CardContext& cards,
                         const Product& product) {
  return card_with(context, cards, product, releases_of(context, product.product_id),
                   entitlement_of(context, product.product_id).entitlement);
}

// Keeps the first `limit` items (the records here cannot be default-made, so
// no resize).
template <class T>
void keep_first(std::vector<T>& items, std::size_t limit) {
  if (items.size() > limit)
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(limit), items.end());
}

bool is_white_space(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// Every byte of a multi-byte UTF-8 sequence is at or above 0x80, so a single such byte sends the
// text down the Unicode path.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The full Unicode lower-case mapping; plain ASCII, by far the common case in
// a catalog, is mapped without leaving UTF-8.
std::string lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = dunverra_core::ascii::to_lower(c);
    return out;
  }
  icu::UnicodeString wide = from_utf8(text);
  // The root locale gives a mapping that does not depend on the user's language.
  wide.toLower(icu::Locale::getRoot());
  return to_utf8(wide);
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// `needle` (already lower-cased) occurs in the lower-cased `text`. ASCII text
// is compared byte by byte without building its lower-case copy: the search
// runs over every listed product.
bool lower_contains(std::string_view text, std::string_view needle) {
  // Non-ASCII text falls back to building a fully lower-cased copy.
  if (!is_ascii(text)) return contains(lower(text), needle);
  // Only the text side is lower-cased in the comparator, so the needle must already be lower case:
  // text "Reverb" matches needle "verb", but needle "Verb" never matches.
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char t, char n) {
           return dunverra_core::ascii::to_lower(t) == n;
         }) != text.end();
}

bool matches_text(const Product& product, std::string_view needle) {
  // An empty needle matches every product.
  if (needle.empty()) return true;
  // Title and summary match case-insensitively, but product id and tags are compared as stored, so
  // an upper-case tag never matches the lower-cased needle.
  if (lower_contains(product.title, needle) || lower_contains(product.summary, needle) ||
      contains(product.product_id, needle)) {
    return true;
  }
  return std::any_of(product.tags.begin(), product.tags.end(),
                     [&](const std::string& tag) { return contains(tag, needle); });
}

template <class T>
bool passes(const std::vector<T>& allowed, const T& value) {
  // An empty allowed list accepts any value.
  return allowed.empty() || std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Some value of `values` is allowed; an empty list allows everything.
template <class T>
bool passes_any(const std::vector<T>& allowed, const std::vector<T>& values) {
  if (allowed.empty()) return true;
  return std::any_of(values.begin(), values.end(),
                     [&](const T& value) { return passes(allowed, value); });
}

// Owned means an active entitlement only; revoked or pending entitlements match neither Owned nor
// NotOwned. Free looks only at the product's access, whatever the entitlement.
bool license_matches(ipc::LicenseFilter filter, const Product& product, Entitlement entitlement) {
  switch (filter) {
    case ipc::LicenseFilter::Owned:
      return entitlement == Entitlement::active;
    case ipc::LicenseFilter::NotOwned:
      return entitlement == Entitlement::signed_out || entitlement == Entitlement::not_owned;
    case ipc::LicenseFilter::Free:
      return product.access == Access::free;
  }
  // Reached only for a filter value outside the listed cases.
  return false;
}

bool passes_license(const ipc::CatalogQuery& query, const Product& product,
                    Entitlement entitlement) {
  // Filters combine with OR: a product passes when any requested license filter matches it.
  return query.license.empty() ||
         std::any_of(query.license.begin(), query.license.end(), [&](ipc::LicenseFilter filter) {
           return license_matches(filter, product, entitlement);
         });
}

// The conditions that need neither releases nor rights, so a narrow search
// drops most products before anything is looked up for them.
bool passes_own_fields(const ipc::CatalogQuery& query, std::string_view needle,
                       const Product& product) {
  return passes(query.kinds, product.kind) && passes(query.categories, product.category) &&
         passes_any(query.formats, product.formats) && matches_text(product, needle);
}

// Later instants first; an absent one after every present one.
bool later(const std::optional<UtcTimestamp>& a, const std::optional<UtcTimestamp>& b) {
  // If either is absent, a is later only when a is present and b is not, so two absent instants
  // count as equal.
  if (!a || !b) return a.has_value() && !b.has_value();
  return *a > *b;
}

// A product that passed the catalog filter, with what its order needs.
struct Match {
  // Points into context.products, which must outlive the matches.
  const Product* product;
  ipc::ProductCard card;
  std::string sort_title;  // lower-cased, for the "title" order only
};

// Both orders put archived products after all others. Title order compares lower-cased titles,
// computed once per match before sorting. The default order puts the newest listing first and
// undated products after dated ones, then uses raw title bytes. stable_sort keeps catalog order
// for equal keys.
void sort_matches(std::vector<Match>& matches, ipc::CatalogSort sort) {
  const auto archived = [](const Match& m) { return m.product->status == ProductStatus::archived; };
  if (sort == ipc::CatalogSort::Title) {
    for (Match& match : matches) match.sort_title = lower(match.product->title);
    std::stable_sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
      // True only when b is archived and a is not, so a sorts first.
      if (archived(a) != archived(b)) return archived(b);
      return a.sort_title < b.sort_title;
    });
    return;
  }
  std::stable_sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
    if (archived(a) != archived(b)) return archived(b);
    const auto& a_listed = a.product->listed_at;
    const auto& b_listed = b.product->listed_at;
    if (later(a_listed, b_listed)) return true;
    if (later(b_listed, a_listed)) return false;
    return a.product->title < b.product->title;
  });
}

// The release date of the product's latest release for the host, when that
// release came out within the news window ending at `now`.
std::optional<UtcTimestamp> news_date(const QueryContext& context, const Product& product) {
  const views::Releases releases = releases_of(context, product.product_id);
  // Only the latest release for the host counts; beta releases are considered only when the
  // context allows them.
  const auto selected = dunverra_core::select::select_latest(releases, product.product_id,
                                                             context.host, context.allow_beta);
  if (!selected) return std::nullopt;
  auto published = UtcTimestamp::parse(selected->release->published_at);
  if (!published) return std::nullopt;
  std::int64_t age = 0;
  // __builtin_sub_overflow guards the difference of two 64-bit second counts. An overflow, a
  // release dated after now, or one older than the window gives no date: an age of 2,592,000 s is
  // still news, and 2,592,001 s is not.
  if (__builtin_sub_overflow(context.now.unix_seconds(), published->unix_seconds(), &age) ||
      age < 0 || age > NEWS_WINDOW_SECONDS) {
    return std::nullopt;
  }
  return published;
}

struct Dated {
  const Product* product;
  UtcTimestamp at;
};

// The first `limit` products, latest date first, as cards.
std::vector<ipc::ProductCard> latest_cards(const QueryContext& context,
                                           const views::CardContext& cards,
                                           std::vector<Dated> dated) {
  // Equal dates keep catalog order, and only the first HOME_ROW_LIMIT products get cards, so at
  // most eight cards are built.
  std::stable_sort(dated.begin(), dated.end(),
                   [](const Dated& a, const Dated& b) { return a.at > b.at; });
  keep_first(dated, HOME_ROW_LIMIT);
  std::vector<ipc::ProductCard> result;
  result.reserve(dated.size());
  for (const Dated& item : dated) result.push_back(card_in(context, cards, *item.product));
  return result;
}

std::vector<ipc::ProductCard> news(const QueryContext& context, const views::CardContext& cards) {
  std::vector<Dated> dated;
  for (const Product& product : context.products) {
    // Archived products never appear in news, although they are listed elsewhere.
    if (product.status != ProductStatus::published) continue;
    if (auto at = news_date(context, product)) dated.push_back({&product, std::move(*at)});
  }
  return latest_cards(context, cards, std::move(dated));
}

std::vector<ipc::ProductCard> new_plugins(const QueryContext& context,
                                          const views::CardContext& cards) {
  std::vector<Dated> dated;
  for (const Product& product : context.products) {
    // is_new holds only for a product with a listing date.
    if (listed(product) && product.kind == ProductKind::plugin &&
        dunverra_core::catalog::is_new(product, context.now)) {
      dated.push_back({&product, *product.listed_at});
    }
  }
  return latest_cards(context, cards, std::move(dated));
}

std::vector<ipc::AnnouncementView> announcement_views(const QueryContext& context) {
  std::vector<ipc::AnnouncementView> result;
  // Keeps the priority order of visible_announcements.
  for (const Announcement* announcement : visible_announcements(context)) {
    result.push_back(
        views::announcement_view(*announcement, context.media_base, context.links_allowed));
  }
  return result;
}

// Compares raw UTF-8 bytes, so "Zeta" sorts before "alpha". Unlike the catalog's title order,
// nothing is lower-cased.
bool by_title_bytes(const ipc::ProductCard& a, const ipc::ProductCard& b) {
  return a.title < b.title;
}

}  // namespace

bool listed(const Product& product) {
  // Published and archived products are listed; any other status is hidden from every query here.
  return product.status == ProductStatus::published || product.status == ProductStatus::archived;
}

std::vector<const Announcement*> visible_announcements(const QueryContext& context) {
  const auto audience_admits = [&](const Announcement& announcement) {
    switch (announcement.audience) {
      case Audience::all:
        return true;
      // Needs the announcement to name a product whose entitlement is active; without a product id
      // it is never shown.
      case Audience::product_owners:
        return announcement.product_id &&
               entitlement_of(context, *announcement.product_id).entitlement == Entitlement::active;
      case Audience::beta_channel:
        return context.allow_beta;
    }
    return false;
  };

  std::vector<const Announcement*> visible;
  for (const Announcement& announcement : context.announcements) {
    // Only published announcements in Language::it that have started are kept. ends_at is
    // exclusive, so an announcement ending exactly at now is hidden.
    if (announcement.status == AnnouncementStatus::published &&
        announcement.language == Language::it && announcement.starts_at <= context.now &&
        (!announcement.ends_at || *announcement.ends_at > context.now) &&
        audience_admits(announcement)) {
      visible.push_back(&announcement);
    }
  }
  // Higher priority first, then the later start first; the sort is stable, so ties keep the
  // context's order.
  std::stable_sort(visible.begin(), visible.end(),
                   [](const Announcement* a, const Announcement* b) {
                     if (a->priority != b->priority) return a->priority > b->priority;
                     return a->starts_at > b->starts_at;
                   });
  return visible;
}

ipc::ProductCard card(const QueryContext& context, const Product& product) {
  return card_in(context, card_context(context), product);
}

// Trims Unicode white space at both ends by whole code points, then lower-cases with the root
// locale, so "  Reverb " becomes "reverb". Inner spaces are kept.
std::string search_needle(std::string_view text) {
  icu::UnicodeString wide = from_utf8(text);
  std::int32_t start = 0;
  std::int32_t end = wide.length();
  while (start < end && is_white_space(wide.char32At(start))) {
    // U16_LENGTH steps over both units of a surrogate pair, so start never lands inside one.
    start += U16_LENGTH(wide.char32At(start));
  }
  // char32At of a trailing surrogate answers its whole pair.
  while (end > start && is_white_space(wide.char32At(end - 1))) {
    end -= U16_LENGTH(wide.char32At(end - 1));
  }
  icu::UnicodeString trimmed(wide, start, end - start);
  trimmed.toLower(icu::Locale::getRoot());
  return to_utf8(trimmed);
}

ipc::HomeFeed home(const QueryContext& context) {
  const views::CardContext cards = card_context(context);
  ipc::HomeFeed feed;
  std::vector<ipc::AnnouncementView> views = announcement_views(context);
  // hero takes every featured announcement from the full visible list, before the list is cut to
  // six below.
  std::copy_if(views.begin(), views.end(), std::back_inserter(feed.hero),
               [](const ipc::AnnouncementView& view) { return view.featured; });
  feed.news = news(context, cards);
  feed.new_plugins = new_plugins(context, cards);

  // Every listed card once; both rows below are taken from them.
  for (const Product& product : context.products) {
    if (!listed(product)) continue;
    const Entitlement entitlement = entitlement_of(context, product.product_id).entitlement;
    ipc::ProductCard card =
        card_with(context, cards, product, releases_of(context, product.product_id), entitlement);
    // updates keeps the first eight updatable cards in catalog order, not sorted by title.
    if (card.actions.state == dunverra_core::actions::LibraryState::updatable &&
        feed.updates.size() < HOME_ROW_LIMIT) {
      feed.updates.push_back(card);
    }
    // The card is moved only after its possible copy into updates.
    if (entitlement == Entitlement::active) feed.your_products.push_back(std::move(card));
  }
  // All active products are collected first, then sorted by title bytes and cut to eight.
  std::stable_sort(feed.your_products.begin(), feed.your_products.end(), by_title_bytes);
  keep_first(feed.your_products, HOME_ROW_LIMIT);

  // The announcements row keeps the first six, featured or not.
  keep_first(views, HOME_ANNOUNCEMENT_LIMIT);
  feed.announcements = std::move(views);
  feed.source = context.source;
  return feed;
}

ipc::CatalogPage catalog(const QueryContext& context, const ipc::CatalogQuery& query) {
  const views::CardContext cards = card_context(context);
  const std::string needle = search_needle(query.text);

  // Only the products that pass get a card: the answer is the same, and a
  // narrow search over a large catalog stays cheap.
  std::vector<Match> matches;
  for (const Product& product : context.products) {
    if (!listed(product) || !passes_own_fields(query, needle, product)) continue;
    const views::Releases releases = releases_of(context, product.product_id);
    // The OS filter uses the platforms of the product's releases, so a product with no releases
    // passes only when no OS is requested.
    if (!query.os.empty() && !passes_any(query.os, views::platforms(releases))) continue;
    const Entitlement entitlement = entitlement_of(context, product.product_id).entitlement;
    if (!passes_license(query, product, entitlement)) continue;
    // sort_title is left empty; sort_matches fills it only for the title order.
    matches.push_back({&product, card_with(context, cards, product, releases, entitlement), {}});
  }
  sort_matches(matches, query.sort);

  ipc::CatalogPage page;
  page.items.reserve(matches.size());
  for (Match& match : matches) page.items.push_back(std::move(match.card));
  // total counts every match, since no paging is applied, capped at the 32-bit maximum.
  page.total = static_cast<std::uint32_t>(
      std::min<std::size_t>(page.items.size(), std::numeric_limits<std::uint32_t>::max()));
  page.source = context.source;
  return page;
}

ipc::Library library(const QueryContext& context, const std::function<ipc::Session()>& session) {
  const views::CardContext cards = card_context(context);
  const bool signed_in = context.session_name.has_value();

  ipc::Library result;
  for (const Product& product : context.products) {
    if (!listed(product)) continue;
    const ProductEntitlement right = entitlement_of(context, product.product_id);
    views::Ownership ownership = ownership_of(context, product.product_id, right.entitlement);
    // Owned includes revoked and pending verification, so those products stay in the library of a
    // signed-in user.
    const bool owned = right.entitlement == Entitlement::active ||
                       right.entitlement == Entitlement::revoked ||
                       right.entitlement == Entitlement::pending_verification;
    // Installed products always show; owned ones show only when signed in, as judged by
    // session_name.
    if (!ownership.installed && !(signed_in && owned)) continue;
    result.items.push_back({
        .card = views::product_card(product, releases_of(context, product.product_id), cards,
                                    ownership),
        .entitlement = right.entitlement,
        .license_source = right.license_source,
    });
  }
  std::stable_sort(result.items.begin(), result.items.end(),
                   [](const ipc::LibraryItem& a, const ipc::LibraryItem& b) {
                     return by_title_bytes(a.card, b.card);
                   });
  // The session callback runs only when it is set.
  if (session) result.session = session();
  result.source = context.source;
  return result;
}

tl::expected<ipc::ProductDetail, dunverra_ipc::common::IpcError> product(
    const QueryContext& context, std::string_view product_id) {
  // Only listed products are found; any other status gives the same NotFound as an unknown id.
  const auto found =
      std::find_if(context.products.begin(), context.products.end(), [&](const Product& candidate) {
        return listed(candidate) && candidate.product_id == product_id;
      });
  if (found == context.products.end()) {
    return tl::unexpected(
        dunverra_ipc::common::IpcError{dunverra_ipc::common::IpcErrorCode::NotFound, false, {}});
  }
  const ProductEntitlement right = entitlement_of(context, found->product_id);
  return views::product_detail(
      *found, releases_of(context, found->product_id), context.products, card_context(context),
      ownership_of(context, found->product_id, right.entitlement), context.source);
}

// Unlike the home feed, every visible announcement is returned, with no limit of six.
std::vector<ipc::AnnouncementView> announcements(const QueryContext& context) {
  return announcement_views(context);
}

}  // namespace dunverra_mock::queries
