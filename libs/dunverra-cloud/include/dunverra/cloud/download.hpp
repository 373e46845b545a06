// Installer packages from the cloud API: a download grant for one product
// version and platform (`authorize`), then the granted file streamed into a
// partial file with ranged, resumable requests (`fetch`). Nothing is retried
// here; every failure leaves the partial file ready for the next attempt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/cloud/client.hpp"
#include "dunverra/cloud/public_api.hpp"
#include "dunverra/cloud/signer.hpp"

namespace dunverra_cloud::download {

inline constexpr std::string_view kAuthorizePath = "/v1/downloads/authorize";
inline constexpr std::string_view kDownloadPath = "/v1/downloads/";
inline constexpr std::size_t kBufferSize = 262144;

// The source of the signed-in customer's bearer token. The call may block
// while the token is renewed.
class AccessToken {
 public:
  virtual ~AccessToken() = default;
  // A token valid now, or none when nobody is signed in or it cannot be renewed.
  virtual std::optional<std::string> access_token() = 0;
};

struct DownloadFailure {
  enum class Kind {
    Network,
    NotAuthorized,
    NotAvailable,
    GrantExpired,
    InvalidAnswer,
    LocalFile,
    Stopped,
  };
  Kind kind;
  std::string detail;  // Network, InvalidAnswer, LocalFile

  static DownloadFailure of(Kind kind) { return {kind, {}}; }
  static DownloadFailure network(std::string detail) { return {Kind::Network, std::move(detail)}; }
  static DownloadFailure invalid(std::string detail) {
    return {Kind::InvalidAnswer, std::move(detail)};
  }
  static DownloadFailure local_file(std::string detail) {
    return {Kind::LocalFile, std::move(detail)};
  }

  std::string message() const;
  bool operator==(const DownloadFailure&) const = default;
};

// Called with the number of bytes of the package now on disk; false stops.
using Progress = std::function<bool(std::uint64_t bytes_on_disk)>;

struct ContentRange {
  std::uint64_t start;
  std::uint64_t end;
  std::uint64_t total;
  bool operator==(const ContentRange&) const = default;
};

// "bytes START-END/TOTAL", surrounding white space ignored.
std::optional<ContentRange> content_range(std::string_view value);
DownloadFailure status_failure(std::uint16_t status);
DownloadFailure from_fetch(const client::FetchError& error);

class PackageDownloader {
 public:
  // A signer must hold a test-download key.
  static tl::expected<PackageDownloader, DownloadFailure> create(
      client::ApiClient client, std::shared_ptr<const signer::DeviceSigner> signer = nullptr);
  PackageDownloader with_customer(std::shared_ptr<AccessToken> customer) &&;

  tl::expected<public_api::DownloadGrant, DownloadFailure> authorize(
      const public_api::DownloadRequest& request) const;
  // Success: the destination holds exactly the grant's size_bytes, received
  // under the grant's entity tag or already there before the call.
  tl::expected<void, DownloadFailure> fetch(const public_api::DownloadGrant& grant,
                                            const std::filesystem::path& destination,
                                            const Progress& progress) const;

  std::optional<client::Header> bearer() const;
  // The device-signed headers of the request; none without a signer.
  tl::expected<client::Headers, DownloadFailure> signature(std::string_view method,
                                                           std::string_view path,
                                                           std::string_view body) const;

 private:
  // The cloud environment's name, learned from the health call the first
  // time a request is signed.
  struct LearnedEnvironment {
    std::mutex mutex;  // guards name; held during that health call
    std::optional<std::string> name;
  };

  PackageDownloader(client::ApiClient client, std::shared_ptr<const signer::DeviceSigner> signer);

  client::ApiClient client_;
  std::shared_ptr<const signer::DeviceSigner> signer_;
  std::shared_ptr<AccessToken> customer_;
  std::unique_ptr<LearnedEnvironment> environment_;
};

}  // namespace dunverra_cloud::download
