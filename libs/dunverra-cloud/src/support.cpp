/*
 * Implements the small helpers declared in support.hpp, each independent of the others: Base64url
 * encoding, filling a buffer from getrandom(2), whole writes to a descriptor, errno and HTTP
 * status texts, and the Unix clock in whole seconds.
 */
#include "support.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>

namespace dunverra_cloud::support {

std::string base64url(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Four characters per three bytes, rounded up; 5 bytes reserve (20 + 2) / 3 = 7, which is one
  // full group (4) plus a 2-byte tail (3).
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form a 24-bit group, and each 6-bit slice from the top indexes the 64-character
    // alphabet.
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // A 1-byte tail yields 2 characters and a 2-byte tail yields 3, with no padding. The single byte
  // 0xFF gives group 0xFF0000, whose slices 63 and 48 encode as "_w".
  if (rest == 1) {
    const std::uint32_t group = bytes[i] << 16;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
  }
  return out;
}

tl::expected<std::vector<std::uint8_t>, std::error_code> system_random(std::size_t count) {
  static constexpr std::size_t kPiece = 256;
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    const std::size_t want = std::min(kPiece, count - filled);
    // getrandom may return fewer bytes than asked; the loop just adds what arrived and asks again
    // for the rest.
    const ssize_t got = ::getrandom(bytes.data() + filled, want, 0);
    if (got < 0) {
      // An interrupted call is retried for the same piece; any other errno ends the loop and
      // becomes the error code.
      if (errno == EINTR) continue;
      return tl::unexpected(std::error_code(errno, std::system_category()));
    }
    // With count 0 the loop never runs and an empty vector is returned.
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::string errno_text() {
  return std::system_category().message(errno);
}

tl::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return tl::unexpected(errno_text());
    // A short write advances the span past the bytes written, so the next call sends only what is
    // left.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::string http_status(std::uint16_t status) {
  return "HTTP " + std::to_string(status);
}

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which is clamped to 0 rather than wrapped by
  // the unsigned cast.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace dunverra_cloud::support
