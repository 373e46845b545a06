// Small helpers of the sign-in, the request signer, the downloader and the
// account: the URL-safe Base64 alphabet without padding, bytes from the
// operating system's random source, whole writes to a file, the Unix clock,
// and views of text as bytes and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <vector>

namespace dunverra_cloud::support {

// RFC 4648's URL-safe alphabet ("-" and "_"), no "=" padding.
std::string base64url(std::span<const std::uint8_t> bytes);

// `count` bytes from getrandom(2), asked for in pieces of at most 256 bytes
// (the size the kernel serves without interruption).
tl::expected<std::vector<std::uint8_t>, std::error_code> system_random(std::size_t count);

// The system's text for the current errno.
std::string errno_text();

// Writes all of `bytes` to the file `fd`, repeating interrupted and short
// writes; the error is the system's text.
tl::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

// "HTTP " and the status in decimal: the text of a status no caller accepts.
std::string http_status(std::uint16_t status);

// Whole seconds since the Unix epoch; 0 while the clock reads earlier.
std::uint64_t unix_now();

// The same memory seen as bytes, or as text.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace dunverra_cloud::support
