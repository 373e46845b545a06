// The one HTTP client of the native side: the cloud API's base address, its
// transport settings (4 s to connect, 30 s for the answer and for each read
// of its body, no redirects, no proxies, verified TLS, plain HTTP only on
// loopback), bodies read only up to a limit per endpoint, and failing answers
// turned into a FetchError that carries the cloud's error body when it sent one.
#pragma once

#include <chrono>
#include <cstddef>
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

#include "dunverra/cloud/public_api.hpp"

namespace dunverra_cloud::client {

inline constexpr std::string_view kUserAgent = "dunverra-desktop/0.0.1";
inline constexpr std::uint64_t kHealthLimit = 65536;
inline constexpr std::uint64_t kSnapshotLimit = 33554432;
inline constexpr std::uint64_t kMediaLimit = 5242880;
inline constexpr std::uint64_t kLibraryLimit = 1048576;
inline constexpr std::uint64_t kAuthorizeLimit = 65536;
inline constexpr std::uint64_t kErrorBodyLimit = 65536;

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// Why no client could be built.
struct ClientError {
  enum class Kind { InsecureBase, Build };
  Kind kind;
  std::string text;  // InsecureBase: the base as passed in; Build: the HTTP layer's reason
  std::string message() const;
  friend bool operator==(const ClientError&, const ClientError&) = default;
};

// Why one call failed.
struct FetchError {
  // The request did not get through, or reading the body failed.
  struct Network {
    std::string text;
  };
  // An answer with a status the endpoint does not accept.
  struct Status {
    std::uint16_t status;
    std::shared_ptr<const public_api::ErrorBody> body;  // when the cloud sent a readable one
  };
  // An answer that cannot be used: too large, unreadable, or a bad method name.
  struct Invalid {
    std::string text;
  };

  std::variant<Network, Status, Invalid> value;

  static FetchError network(std::string text) { return {Network{std::move(text)}}; }
  static FetchError invalid(std::string text) { return {Invalid{std::move(text)}}; }
  static FetchError status(std::uint16_t status,
                           std::shared_ptr<const public_api::ErrorBody> body = nullptr) {
    return {Status{status, std::move(body)}};
  }
  bool is_network() const { return std::holds_alternative<Network>(value); }
  bool is_status() const { return std::holds_alternative<Status>(value); }
  bool is_invalid() const { return std::holds_alternative<Invalid>(value); }
  std::string display() const;
};

namespace detail {
class HttpClient;
class Transfer;
}  // namespace detail

// The body of an answer, pulled by the caller; at most a small buffer is
// held ahead of it. Each read waits at most the request time-out for data.
class BodyReader {
 public:
  explicit BodyReader(std::unique_ptr<detail::Transfer> transfer);
  BodyReader(BodyReader&&) noexcept;
  BodyReader& operator=(BodyReader&&) noexcept;
  ~BodyReader();

  // Bytes copied into `buffer`; 0 at the end of the body. The error text is
  // the transport's (a drop, a time-out, a body shorter than declared).
  tl::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer);
  // The length the answer declared, if any.
  std::optional<std::uint64_t> content_length() const;

 private:
  std::unique_ptr<detail::Transfer> transfer_;
};

// An answer whose body has not been read.
struct StreamResponse {
  std::uint16_t status;
  Headers headers;  // in order, names in lower case; values not visible ASCII left out
  BodyReader body;

  // The first header of that name, without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  BodyReader into_reader() && { return std::move(body); }
};

// An answer read in full.
struct RawResponse {
  std::uint16_t status;
  Headers headers;
  std::string body;
};

// The result of a snapshot call.
struct Fetched {
  std::optional<std::string> etag;
  std::unique_ptr<public_api::Snapshot> snapshot;
};
struct NotModified {};
using SnapshotFetch = std::variant<Fetched, NotModified>;

struct CheckedBase {
  std::string origin;  // the text less its trailing "/" characters
  bool loopback;
  friend bool operator==(const CheckedBase&, const CheckedBase&) = default;
};

// An https origin, or http on 127.0.0.1, localhost or [::1]; any port, no
// path, query, fragment or user information.
tl::expected<CheckedBase, ClientError> check_base(std::string_view base);

// The time-out of a request with a body of that length: 30 s, or for a body
// over 1 MiB, one second per started 256 KiB plus 60.
std::chrono::seconds request_timeout(std::size_t body_length);

// Copies share one HTTP client (and its connections); safe for concurrent use.
class ApiClient {
 public:
  static tl::expected<ApiClient, ClientError> create(std::string_view base);

  const std::string& base() const { return base_; }

  tl::expected<StreamResponse, FetchError> get(std::string_view path, const Headers& headers) const;
  tl::expected<StreamResponse, FetchError> open(std::string_view method, std::string_view path,
                                                const Headers& headers,
                                                std::optional<std::string> body) const;
  // `open`, then `read_limited`; every status comes back.
  tl::expected<RawResponse, FetchError> send(std::string_view method, std::string_view path,
                                             const Headers& headers,
                                             std::optional<std::string> body,
                                             std::uint64_t limit) const;

  tl::expected<public_api::Health, FetchError> health() const;
  tl::expected<SnapshotFetch, FetchError> snapshot(std::optional<std::string> etag) const;
  tl::expected<std::string, FetchError> media(std::string_view name) const;

  // For the test-only transport factory; the program builds clients with `create`.
  ApiClient(std::string base, std::shared_ptr<detail::HttpClient> http);

 private:
  std::string base_;
  std::shared_ptr<detail::HttpClient> http_;
};

// The whole body, refused at once when the declared length is over `limit`,
// and refused when more than `limit` bytes arrive (never reading past limit + 1).
tl::expected<std::string, FetchError> read_limited(BodyReader& body, std::uint64_t limit);
// `Status` with the answer's status and its error body when it reads as one.
FetchError server_error(StreamResponse answer);

}  // namespace dunverra_cloud::client
