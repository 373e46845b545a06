#include "dunverra/core/utf8.hpp"

#include <cstdint>
#include <optional>

namespace dunverra_core::utf8 {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

struct Sequence {
  std::size_t length;
  char32_t scalar;   // the payload bits of the lead byte
  char32_t minimum;  // smaller values in this length are overlong
};

std::optional<Sequence> multibyte_sequence(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return Sequence{2, lead & 0x1Fu, 0x80};
  if ((lead & 0xF0) == 0xE0) return Sequence{3, lead & 0x0Fu, 0x800};
  if ((lead & 0xF8) == 0xF0) return Sequence{4, lead & 0x07u, 0x10000};
  return std::nullopt;
}

}  // namespace

// The scalar value at `pos` and its length in bytes. Overlong forms,
// surrogates, values above U+10FFFF and truncated sequences are ill-formed:
// their first byte alone reads as U+FFFD.
Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  const auto sequence = multibyte_sequence(lead);
  if (!sequence) return {kReplacement, 1};
  const auto [length, payload, minimum] = *sequence;
  char32_t scalar = payload;
  if (text.size() - pos < length) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(byte)) return {kReplacement, 1};
    scalar = scalar << 6 | (byte & 0x3F);
  }
  const bool surrogate = scalar >= 0xD800 && scalar <= 0xDFFF;
  if (scalar < minimum || scalar > 0x10FFFF || surrogate) return {kReplacement, 1};
  return {scalar, length};
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded decoded = decode_at(text, pos);
    out.push_back(decoded.scalar);
    pos += decoded.length;
  }
  return out;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decode_at(text, pos).length) ++count;
  return count;
}

bool is_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded decoded = decode_at(text, pos);
    // Only an ill-formed byte decodes to U+FFFD in one byte; the character
    // itself takes three.
    if (decoded.scalar == kReplacement && decoded.length == 1) return false;
    pos += decoded.length;
  }
  return true;
}

void append(std::string& out, char32_t scalar) {
  const auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  const auto c = static_cast<std::uint32_t>(scalar);
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6), put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | c >> 12), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18), put(0x80 | (c >> 12 & 0x3F)), put(0x80 | (c >> 6 & 0x3F)),
        put(0x80 | (c & 0x3F));
  }
}

std::string encode(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (const char32_t scalar : scalars) append(out, scalar);
  return out;
}

}  // namespace dunverra_core::utf8
