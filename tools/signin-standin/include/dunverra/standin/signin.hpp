// A stand-in of the sign-in site on 127.0.0.1, for tests and for a local run
// of the launcher: the browser authorisation with its redirect to the
// loopback callback, the token endpoint with a real PKCE check and rotating
// refresh tokens, and the logout endpoint. Any answer can be replaced for the
// next requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dunverra/testing/http_server.hpp"

namespace dunverra_standin::signin {

namespace http = dunverra_testing::http_server;

// Who signs in at the site.
struct Identity {
  std::string account_id;  // lower-case UUID
  std::string email;
};

class SigninStandin {
 public:
  explicit SigninStandin(std::uint16_t port = 0);

  std::string base_url() const { return server_.base_url(); }
  std::vector<http::Request> requests() const { return server_.requests(); }
  // Requests whose path is exactly `path`.
  std::size_t requests_to(std::string_view path) const;

  // The account of the next authorisations (a refresh keeps its token's account).
  void set_identity(Identity identity);
  // The "expires_in" of the tokens issued from now on.
  void set_expires_in(std::uint64_t seconds);
  // The next authorisation redirects with "error=access_denied".
  void deny_next();
  // The next `times` requests to `path` get `response` instead.
  void replace_next(std::string path, http::Response response, std::size_t times = 1);

  // The tokens issued last.
  std::string access_token() const;
  std::string refresh_token() const;
  // Refresh tokens that are no longer accepted (rotated or logged out).
  bool revoked(std::string_view refresh_token) const;

  // A token answer of 200 for `identity` with fresh tokens.
  static http::Response token_answer(const Identity& identity, std::uint64_t expires_in);

 private:
  struct PendingCode {
    std::string challenge;
    std::string redirect_uri;
    std::string state;
    Identity identity;
  };

  http::Response handle(const http::Request& request);
  http::Response authorize(const http::Request& request);
  http::Response token(const http::Request& request);
  http::Response logout(const http::Request& request);
  // Issues tokens for `identity`; the caller holds the lock.
  http::Response issue(const Identity& identity);

  mutable std::mutex mutex_;  // guards everything below; never held while sending
  Identity identity_{"6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6", "cliente@example.com"};
  std::uint64_t expires_in_ = 3600;
  bool deny_next_ = false;
  std::map<std::string, PendingCode, std::less<>> codes_;
  std::map<std::string, Identity, std::less<>> refresh_tokens_;  // accepted ones
  std::set<std::string, std::less<>> revoked_;
  std::string access_token_;
  std::string refresh_token_;
  struct Rule {
    std::string path;
    http::Response response;
    std::size_t remaining;
  };
  std::vector<Rule> rules_;

  http::Server server_;  // last: it stops before the data goes away
};

}  // namespace dunverra_standin::signin
