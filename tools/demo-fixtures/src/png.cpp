/*
 * Builds small PNG files in memory from a width, a height and a seed. `picture` fills rows of RGB
 * bytes with a gradient and a lit disc, and `compress` deflates them with zlib. `put_chunk` then
 * frames the header, the pixel data and the end marker after the PNG signature. The bytes depend
 * only on the three arguments, so a given seed always yields the same file and digest.
 */
#include "png.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace dunverra_standin::png {
namespace {

using Rgb = std::array<double, 3>;

// Writes most significant byte first, as PNG stores lengths and CRCs; for example, 0x00000102
// becomes the bytes 00 00 01 02.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// The length counts the data only, while the CRC-32 covers the type and the data but not the
// length, which is why `typed` is built first. Only the first 4 characters of the literal are
// used.
void put_chunk(std::string& out, const char (&type)[5], const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  put_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                static_cast<uInt>(typed.size()))));
}

// A saturated colour from 8 bits of the seed.
Rgb colour(std::uint64_t bits) {
  // Maps the low 8 bits into [0, 6); for example, 0x80 gives 128/256*6 = 3.0. The largest value,
  // 255, gives about 5.98, so `sector` stays within the six rows of kOrder.
  const double hue = static_cast<double>(bits & 0xff) / 256.0 * 6.0;
  const double x = 1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0);
  const int sector = static_cast<int>(hue);
  // Each row picks which channel gets the full value, which gets the ramp by `x`, and which gets
  // the floor, as in the hue sectors of an HSV conversion. Every channel stays between 0.2 and
  // 0.85.
  static constexpr std::array<std::array<int, 3>, 6> kOrder{
      {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}}};
  Rgb rgb{};
  rgb[kOrder[sector][0]] = 0.85;
  rgb[kOrder[sector][1]] = 0.85 * x;
  rgb[kOrder[sector][2]] = 0.2;
  return rgb;
}

std::string compress(const std::string& raw) {
  // compressBound gives the worst-case output size, so compress2 cannot run out of room. It writes
  // the actual length back into `size`, and the string is trimmed to that length.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib could not compress a picture");
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string picture(std::uint32_t width, std::uint32_t height, std::uint64_t seed) {
  // `from` uses bits 0-7 of the seed and `to` uses bits 8-15; higher bits have no effect.
  const Rgb from = colour(seed);
  const Rgb to = colour(seed >> 8);
  std::string raw;
  // Each row is one filter byte plus 3 bytes per pixel.
  raw.reserve((static_cast<std::size_t>(width) * 3 + 1) * height);
  const double radius = std::min(width, height) * 0.3;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back('\0');  // no filter
    for (std::uint32_t x = 0; x < width; ++x) {
      // The average of the x and y fractions: 0 at the top-left, approaching 1 at the bottom-right
      // corner.
      const double along = (static_cast<double>(x) / width + static_cast<double>(y) / height) / 2;
      const double dx = x - width / 2.0;
      const double dy = y - height / 2.0;
      // This is 1 well inside the circle and fades to 0 over its last 8 pixels. For example, a
      // pixel 4 pixels inside the edge gets 4/8 = 0.5.
      const double disc = std::clamp(radius - std::sqrt(dx * dx + dy * dy), 0.0, 8.0) / 8.0;
      for (int c = 0; c < 3; ++c) {
        const double value = from[c] + (to[c] - from[c]) * along;
        // Lightens toward white by up to 45%. For example, 0.2 with disc 1 gives 0.2 + 0.8*0.45 =
        // 0.56. Since `value` is at most 0.85, `lit` stays below 1, so `lit*255` fits a byte.
        const double lit = value + (1.0 - value) * 0.45 * disc;
        raw.push_back(static_cast<char>(static_cast<std::uint8_t>(std::lround(lit * 255))));
      }
    }
  }
  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  header += std::string{8, 2, 0, 0, 0};  // 8-bit RGB, deflate, no filter, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", compress(raw));
  put_chunk(out, "IEND", "");
  return out;
}

}  // namespace dunverra_standin::png
