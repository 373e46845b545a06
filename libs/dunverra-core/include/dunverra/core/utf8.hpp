// UTF-8 as Unicode scalar values: the unit in which text limits are counted.
// Every byte of an ill-formed sequence reads as one U+FFFD, so any input has a
// definite length and decodes without failing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dunverra_core::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

// One scalar value and the number of bytes it takes.
struct Decoded {
  char32_t scalar;
  std::size_t length;
};

// The scalar value starting at byte `pos` (< text.size()), for walking a text
// without decoding it whole.
Decoded decode_at(std::string_view text, std::size_t pos);

std::u32string decode(std::string_view text);
std::size_t scalar_count(std::string_view text);
// No byte of `text` belongs to an ill-formed sequence.
bool is_valid(std::string_view text);

void append(std::string& out, char32_t scalar);
std::string encode(std::u32string_view scalars);

}  // namespace dunverra_core::utf8
