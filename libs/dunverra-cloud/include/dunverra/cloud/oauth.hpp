// The customer's sign-in at the sign-in site: OAuth 2.0 with PKCE (S256),
// a one-shot HTTP listener on 127.0.0.1 that receives the browser's redirect
// and answers it with a small Italian page, and the client of the site's
// token and logout endpoints. The account around it is in account.hpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "dunverra/cloud/client.hpp"
#include "dunverra/cloud/sites.hpp"
#include "dunverra/core/platform.hpp"

namespace dunverra_cloud::oauth {

inline constexpr std::string_view kClientId = "dunverra-launcher";
inline constexpr std::string_view kAuthorizePath = "/desktop/authorize";
inline constexpr std::chrono::seconds kBrowserWait{600};
inline constexpr std::chrono::milliseconds kListenerPause{40};
inline constexpr std::chrono::seconds kConnectionReadTimeout{5};
inline constexpr std::size_t kReadSize = 1024;
inline constexpr std::size_t kHeadLimit = 8192;
inline constexpr std::size_t kMaxCodeBytes = 512;
inline constexpr std::string_view kTokenPath = "/api/desktop/v1/token";
inline constexpr std::string_view kLogoutPath = "/api/desktop/v1/logout";
inline constexpr std::uint64_t kSiteAnswerLimit = 65536;

struct OAuthConfig {
  std::string site;                  // origin of the sign-in site; trailing "/" ignored
  std::vector<std::uint16_t> ports;  // callback ports, tried in order
};

struct Pkce {
  std::string verifier;   // 32 random bytes, base64url
  std::string challenge;  // base64url SHA-256 of the verifier's text
};

// The error of the browser sign-in and of the sign-in site's token client.
struct OAuthError {
  enum class Kind {
    NoFreePort,
    Browser,
    TimedOut,
    Denied,
    StateMismatch,
    InvalidCallback,
    Unreachable,
    Refused,
    Unexpected,
  };
  Kind kind;
  std::string detail;        // Browser, Unreachable, Unexpected
  std::uint16_t status = 0;  // Refused

  static OAuthError of(Kind kind) { return {kind, {}, 0}; }
  static OAuthError browser(std::string detail) { return {Kind::Browser, std::move(detail), 0}; }
  static OAuthError unreachable(std::string detail) {
    return {Kind::Unreachable, std::move(detail), 0};
  }
  static OAuthError refused(std::uint16_t status) { return {Kind::Refused, {}, status}; }
  static OAuthError unexpected(std::string detail) {
    return {Kind::Unexpected, std::move(detail), 0};
  }

  std::string message() const;
  bool operator==(const OAuthError&) const = default;
};

// `count` bytes of the system's random source in base64url without padding.
tl::expected<std::string, OAuthError> random(std::size_t count);
std::string s256_challenge(std::string_view verifier);
tl::expected<Pkce, OAuthError> pkce();

// application/x-www-form-urlencoded as the WHATWG URL standard serialises it.
std::string form_encode(std::string_view text);
std::string form_body(std::span<const std::pair<std::string, std::string>> pairs);
// The decoded value of the first pair of `query` whose decoded name is `name`.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

std::string redirect_uri(std::uint16_t port);
tl::expected<std::string, OAuthError> authorize_url(std::string_view site,
                                                    std::string_view redirect_uri,
                                                    std::string_view challenge,
                                                    std::string_view state);

// One answer page: the status line, six headers and a one-line HTML body.
std::string answer_head(std::string_view status, std::size_t body_length);
std::string answer_body(std::string_view title, std::string_view message);

// What one request on the listener decides: keep waiting (none), or the end
// of the wait with the code or an error.
using CallbackOutcome = std::optional<tl::expected<std::string, OAuthError>>;
// Answers the request whose head (possibly cut short) arrived on the
// connected socket `fd`; the caller closes the socket.
CallbackOutcome answer_callback(int fd, std::string_view head, std::string_view expected_state);

// A listening socket on 127.0.0.1, used for one wait.
class Loopback {
 public:
  // The first port of the list that can be bound; none: NoFreePort.
  static tl::expected<Loopback, OAuthError> bind(std::span<const std::uint16_t> ports);

  Loopback(Loopback&& other) noexcept : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}
  Loopback& operator=(Loopback&&) = delete;
  ~Loopback();

  std::uint16_t port() const { return port_; }

  // The authorization code of the first redirect that reaches the state
  // check, or why there is none. Closes the socket on every way out.
  // Connections are read side by side, each judged on what arrived within
  // one read time-out; the deadline and the cancel flag are seen within a
  // listener pause, whatever the peers do.
  tl::expected<std::string, OAuthError> wait(std::string_view expected_state,
                                             std::chrono::milliseconds limit,
                                             const std::atomic<bool>& cancel) &&;

 private:
  Loopback(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  std::uint16_t port_;
};

// What the token exchange needs from the browser phase.
struct BrowserGrant {
  std::string code;
  std::string verifier;
  std::string redirect_uri;
  std::string state;
};

// Binds the listener, opens the authorization URL in the browser and waits
// for the redirect.
tl::expected<BrowserGrant, OAuthError> browser_phase(
    const OAuthConfig& config, dunverra_core::platform::SystemBrowser& browser,
    const std::atomic<bool>& cancel, std::chrono::milliseconds limit = kBrowserWait);

// The client of the sign-in site's token and logout endpoints. Stateless;
// one instance serves every thread.
class AuthServer {
 public:
  // Fails with Unexpected when the site is not a usable API address.
  static tl::expected<AuthServer, OAuthError> create(OAuthConfig config);

  const OAuthConfig& config() const { return config_; }

  tl::expected<sites::Tokens, OAuthError> exchange(std::string_view code, std::string_view verifier,
                                                   std::string_view redirect_uri,
                                                   std::string_view state, std::uint64_t now) const;
  // Sent once more at once when the site cannot be reached.
  tl::expected<sites::Tokens, OAuthError> refresh(std::string_view refresh_token,
                                                  std::uint64_t now) const;
  tl::expected<void, OAuthError> logout(const sites::Tokens& tokens) const;

 private:
  AuthServer(client::ApiClient client, OAuthConfig config)
      : client_(std::move(client)), config_(std::move(config)) {}
  tl::expected<client::RawResponse, OAuthError> post(std::string_view path, client::Headers headers,
                                                     std::string body) const;
  tl::expected<sites::Tokens, OAuthError> token(
      std::span<const std::pair<std::string, std::string>> pairs, std::uint64_t now) const;

  client::ApiClient client_;
  OAuthConfig config_;
};

}  // namespace dunverra_cloud::oauth
