// Sealing secrets with AES-256-GCM under a 256-bit key created once per user
// and kept in the user's secret store; the key is fetched afresh for every
// operation and never kept in memory between calls.
//
// A sealed blob of an n-byte secret is n + 29 bytes: the format version 0x01,
// a fresh 12-byte nonce, the ciphertext and the 16-byte tag. A fixed 27-byte
// label is authenticated with it but not stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "dunverra/core/platform.hpp"

namespace dunverra_core::platform::sealer {

inline constexpr std::string_view kKeyAccount = "account-sealing-key-v1";
inline constexpr std::uint8_t kFormatVersion = 0x01;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;

// Where the key lives: items found by service and account.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // Nothing when no item exists; an error (operation "Keychain read") when the
  // store cannot be asked.
  virtual tl::expected<std::optional<Bytes>, PlatformError> find(std::string_view service,
                                                                 std::string_view account) = 0;
  // Stores `data` unless an item already exists, which is then kept as it is:
  // a secret sealed with it must stay readable. Error: operation "Keychain add".
  virtual tl::expected<void, PlatformError> add_if_absent(std::string_view service,
                                                          std::string_view account,
                                                          std::span<const std::uint8_t> data) = 0;
};

class Sealer {
 public:
  explicit Sealer(KeyStore& store) : store_(store) {}

  // Creates the key on first use.
  tl::expected<Bytes, PlatformError> protect(std::string_view service,
                                             std::span<const std::uint8_t> data);
  // Never creates the key; a blob of another format fails before the store is
  // asked.
  tl::expected<Bytes, PlatformError> unprotect(std::string_view service,
                                               std::span<const std::uint8_t> sealed);

 private:
  class Key;
  tl::expected<Key, PlatformError> key(std::string_view service, bool create);

  KeyStore& store_;
};

}  // namespace dunverra_core::platform::sealer
