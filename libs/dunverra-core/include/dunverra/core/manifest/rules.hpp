// The text forms that the catalog checks in many places, as pure predicates:
// product identifiers, UTC timestamps, links to the maker's own sites and
// Base64 text.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace dunverra_core::manifest::rules {

// The hosts that links and opened addresses may point to (exact, lower case).
inline constexpr std::array<std::string_view, 4> kLinkHosts{"dunverra.com", "www.dunverra.com",
                                                            "dunverra.help", "docs.dunverra.help"};

// 1-64 bytes of a-z, 0-9 and "-", the first and last a letter or digit.
bool is_product_id(std::string_view text);

// YYYY-MM-DDTHH:MM:SS, then "Z" or "." with 1-9 digits and "Z"; a real date
// of the proleptic Gregorian calendar, no leap second.
bool is_utc_timestamp(std::string_view text);

// When the text begins with "https://", an allow-listed host and then either
// nothing more of the address or "/", "?" or "#" followed by URL characters:
// the length in bytes of that address.
std::optional<std::size_t> allowlisted_url_prefix(std::string_view text);

// The longest allow-listed address, in characters.
inline constexpr std::size_t kMaxUrlChars = 2048;

// The whole text is such an address, of at most kMaxUrlChars characters.
bool is_allowlisted_url(std::string_view text);

// Standard Base64 alphabet, at least one character, at most two trailing "=".
// Not decoded; the length need not be a multiple of four.
bool is_base64(std::string_view text);

}  // namespace dunverra_core::manifest::rules
