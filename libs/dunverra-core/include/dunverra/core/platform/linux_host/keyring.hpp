// The sealing key's store on Linux: the user's keyring through libsecret
// (Secret Service), items of the schema "com.dunverra.desktop" found by the
// attributes "service" and "account".
#pragma once

#include "dunverra/core/platform/sealer.hpp"

namespace dunverra_core::platform::linux_host {

class LibsecretKeyStore final : public sealer::KeyStore {
 public:
  // Of several items (two processes that created the key at once), the oldest
  // is used, so every process settles on the same key. A locked keyring is an
  // error, never a missing key.
  tl::expected<std::optional<Bytes>, PlatformError> find(std::string_view service,
                                                         std::string_view account) override;
  // Creates the item in the default collection unless one exists already.
  tl::expected<void, PlatformError> add_if_absent(std::string_view service,
                                                  std::string_view account,
                                                  std::span<const std::uint8_t> data) override;
};

}  // namespace dunverra_core::platform::linux_host
