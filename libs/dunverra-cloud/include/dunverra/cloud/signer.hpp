// Device signatures of cloud requests: a canonical text of the request's
// parts signed with the device's ECDSA P-256 key (deterministic nonces,
// RFC 6979), sent as five "x-dunverra-" headers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "dunverra/core/platform.hpp"

namespace dunverra_cloud::signer {

using Header = std::pair<std::string, std::string>;
// r then s, each 32 bytes big-endian.
using Signature = std::array<std::uint8_t, 64>;
using PrivateScalar = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kTestDownloadScheme = "DUNVERRA-TESTDL-V1";
inline constexpr std::string_view kAdminScheme = "DUNVERRA-ADMIN-V1";

struct SignerError {
  struct ReadKey {
    std::string io_error;
    bool operator==(const ReadKey&) const = default;
  };
  struct NotDeviceKey {
    std::string text;
    bool operator==(const NotDeviceKey&) const = default;
  };
  struct KeyMismatch {
    bool operator==(const KeyMismatch&) const = default;
  };
  struct NonceUnavailable {
    std::string system_error;
    bool operator==(const NonceUnavailable&) const = default;
  };
  struct KeyStore {
    dunverra_core::platform::PlatformError error;
    bool operator==(const KeyStore&) const = default;
  };
  std::variant<ReadKey, NotDeviceKey, KeyMismatch, NonceUnavailable, KeyStore> cause;

  std::string message() const;
  bool operator==(const SignerError&) const = default;
};

// A store that keeps device keys outside the process.
class DeviceKeyStore {
 public:
  virtual ~DeviceKeyStore() = default;
  virtual tl::expected<Signature, SignerError> sign(std::string_view label,
                                                    std::span<const std::uint8_t> message) = 0;
};

// The ten fields of the canonical text that follow the scheme tag.
struct SigningFields {
  std::string environment;
  std::string device;
  std::string time;
  std::string nonce;
  std::string method;
  std::string path;
  std::string query;
  std::string body_digest;
  std::string first_extra;
  std::string second_extra;
};

// The scheme tag and the ten fields, joined by "\n", nothing after the last.
std::string canonical_text(std::string_view scheme, const SigningFields& fields);

// Deterministic ECDSA over P-256 with SHA-256 of `message`; the nonce is
// RFC 6979's. `key` must be in [1, n - 1].
Signature sign_deterministic(const PrivateScalar& key, std::span<const std::uint8_t> message);

class DeviceSigner {
 public:
  // A key held in memory (wiped when the signer goes); a scalar outside
  // [1, n - 1] is not a P-256 private key.
  static tl::expected<DeviceSigner, SignerError> with_software_key(std::string device_id,
                                                                   const PrivateScalar& key,
                                                                   bool test_download);
  static DeviceSigner with_key_store(std::string device_id, std::string label,
                                     std::unique_ptr<DeviceKeyStore> store, bool test_download);

  DeviceSigner(DeviceSigner&&) noexcept;
  DeviceSigner& operator=(DeviceSigner&&) noexcept;
  ~DeviceSigner();

  const std::string& device_id() const { return device_id_; }
  bool test_download() const { return test_download_; }
  std::string_view scheme() const { return test_download_ ? kTestDownloadScheme : kAdminScheme; }

  // The five headers "x-dunverra-device", "-timestamp", "-nonce",
  // "-content-sha256" and "-signature", with a fresh nonce every call.
  tl::expected<std::vector<Header>, SignerError> headers(
      std::string_view environment, std::string_view method, std::string_view path,
      std::string_view query, std::string_view body_digest,
      std::optional<std::string_view> first_extra, std::optional<std::string_view> second_extra,
      std::uint64_t time) const;

  // The signature of the canonical text, in URL-safe Base64 without padding.
  tl::expected<std::string, SignerError> sign(const SigningFields& fields) const;

 private:
  struct SoftwareKey;
  struct StoreKey {
    std::string label;
    std::unique_ptr<DeviceKeyStore> store;
  };
  DeviceSigner(std::string device_id, std::variant<std::unique_ptr<SoftwareKey>, StoreKey> key,
               bool test_download);

  std::string device_id_;
  std::variant<std::unique_ptr<SoftwareKey>, StoreKey> key_;
  bool test_download_;
};

}  // namespace dunverra_cloud::signer
