/*
 * Computes SHA-256 digests of files, byte strings and any Reader, and converts digests to and from
 * lowercase hex. sha256_reader pulls fixed-size chunks from a Reader into a Sha256Stream until a
 * read returns zero bytes; FdReader and MemoryReader are the two readers defined here. ct_eq
 * compares two digests without exiting early.
 */
#include "dunverra/core/hash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace dunverra_core::hash {
namespace {

constexpr std::size_t kReadBufferSize = 65536;
constexpr char kHexDigits[] = "0123456789abcdef";

// Only lowercase digits are accepted, so from_hex rejects "AB" where "ab" would pass.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::error_code last_os_error() {
  return {errno, std::system_category()};
}

}  // namespace

std::optional<Sha256Digest> Sha256Digest::from_hex(std::string_view text) {
  // Exactly 2 * kSize characters are required. Each pair becomes one byte, high nibble first, so
  // "0f" gives 15.
  if (text.size() != 2 * kSize) return std::nullopt;
  Bytes bytes{};
  for (std::size_t i = 0; i < kSize; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return Sha256Digest(bytes);
}

std::string Sha256Digest::to_hex() const {
  std::string text(2 * kSize, '0');
  for (std::size_t i = 0; i < kSize; ++i) {
    text[2 * i] = kHexDigits[bytes_[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes_[i] & 0x0f];
  }
  return text;
}

bool Sha256Digest::ct_eq(const Sha256Digest& a, const Sha256Digest& b) {
  // Accumulate every difference before deciding, so the time does not depend
  // on where the first difference lies. volatile keeps the loop whole.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < kSize; ++i) difference = difference | (a.bytes_[i] ^ b.bytes_[i]);
  return difference == 0;
}

// The one-call SHA256_* functions are deprecated in OpenSSL 3 in favour of EVP,
// but EVP allocates a context per stream; the low-level context is a plain
// value, which keeps the stream copyable and allocation-free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Sha256Stream::Sha256Stream() {
  SHA256_Init(&context_);
}

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  SHA256_Update(&context_, bytes.data(), bytes.size());
}

// The && qualifier means only an rvalue stream can finish, so a finished context is not updated
// again through the same name.
Sha256Digest Sha256Stream::finish() && {
  Sha256Digest::Bytes bytes{};
  SHA256_Final(bytes.data(), &context_);
  return Sha256Digest(bytes);
}
#pragma GCC diagnostic pop

void Sha256Stream::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

tl::expected<std::size_t, std::error_code> FdReader::read(std::span<std::uint8_t> buffer) {
  const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
  if (count < 0) return tl::unexpected(last_os_error());
  return static_cast<std::size_t>(count);
}

MemoryReader::MemoryReader(std::string_view bytes)
    : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}

tl::expected<std::size_t, std::error_code> MemoryReader::read(std::span<std::uint8_t> buffer) {
  // Hands out at most buffer.size() bytes and shrinks the view. Once the view is empty every read
  // returns 0, which sha256_reader takes as the end.
  const std::size_t count = std::min(buffer.size(), bytes_.size());
  std::copy_n(bytes_.begin(), count, buffer.begin());
  bytes_ = bytes_.subspan(count);
  return count;
}

tl::expected<Sha256Digest, std::error_code> sha256_reader(Reader& reader) {
  // The buffer is allocated once and reused for every chunk.
  std::vector<std::uint8_t> buffer(kReadBufferSize);
  Sha256Stream stream;
  for (;;) {
    auto count = reader.read(buffer);
    if (!count) {
      // An interrupted read is retried; any other error abandons the digest.
      if (count.error() == std::errc::interrupted) continue;
      return tl::unexpected(count.error());
    }
    if (*count == 0) break;
    stream.update(std::span(buffer.data(), *count));
  }
  return std::move(stream).finish();
}

tl::expected<Sha256Digest, std::error_code> sha256_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(last_os_error());
  FdReader reader(fd);
  // The descriptor is closed after hashing whether or not hashing succeeded, and any read error
  // becomes the result.
  auto digest = sha256_reader(reader);
  ::close(fd);
  return digest;
}

Sha256Digest sha256_bytes(std::string_view bytes) {
  Sha256Stream stream;
  stream.update(bytes);
  return std::move(stream).finish();
}

}  // namespace dunverra_core::hash
