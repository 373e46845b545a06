// SHA-256 digests: the value type with its text form and constant-time
// comparison, an incremental hasher, and hashing of whole files and readers.
#pragma once

#include <openssl/sha.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

namespace dunverra_core::hash {

class Sha256Digest {
 public:
  static constexpr std::size_t kSize = 32;
  using Bytes = std::array<std::uint8_t, kSize>;

  Sha256Digest() = default;
  explicit Sha256Digest(const Bytes& bytes) : bytes_(bytes) {}

  // Present exactly when `text` is 64 characters of 0-9 and a-f.
  static std::optional<Sha256Digest> from_hex(std::string_view text);
  std::string to_hex() const;

  // Examines all 32 bytes of both digests whatever they hold.
  static bool ct_eq(const Sha256Digest& a, const Sha256Digest& b);

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_{};
};

// Incremental SHA-256; `finish` consumes the stream.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  Sha256Digest finish() &&;

 private:
  SHA256_CTX context_;
};

// Something that yields bytes until it reports the end with a read of 0 bytes.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual tl::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) = 0;
};

// Reads an open file descriptor without owning it.
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  tl::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) override;

 private:
  int fd_;
};

// Yields bytes held in memory.
class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemoryReader(std::string_view bytes);
  tl::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Both read through one 64 KiB buffer, repeat interrupted reads and return any
// other error (for a file, also that of opening it) unchanged.
tl::expected<Sha256Digest, std::error_code> sha256_reader(Reader& reader);
tl::expected<Sha256Digest, std::error_code> sha256_file(const std::filesystem::path& path);

Sha256Digest sha256_bytes(std::string_view bytes);

}  // namespace dunverra_core::hash
