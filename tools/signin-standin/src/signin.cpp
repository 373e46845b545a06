/*
 * Plays the sign-in site as an HTTP server: each request is first matched against the replacement
 * rules that tests queue with replace_next, then routed to authorize, token or logout, and
 * anything else gets 404. Authorize checks a PKCE request and redirects to the loopback callback
 * with a one-use code tied to the challenge, redirect URI, state and the identity current at that
 * moment. Token trades that code, or a refresh token that is then revoked, for fresh tokens
 * through issue. All mutable state is shared under mutex_, which the setters and readers also
 * take.
 */
#include "dunverra/standin/signin.hpp"

#include <nlohmann/json.hpp>

#include "dunverra/cloud/oauth.hpp"
#include "dunverra/cloud/types.hpp"

namespace dunverra_standin::signin {
namespace {

namespace oauth = dunverra_cloud::oauth;

// Reads a form-encoded body field; a missing field becomes the empty string.
std::string form_value(const http::Request& request, std::string_view name) {
  return oauth::query_value(request.body, name).value_or("");
}

// "/desktop/authorize?a=b" gives "a=b"; a target without '?' gives an empty query.
std::string query_of(const http::Request& request) {
  const auto mark = request.target.find('?');
  return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

// A random token body: 32 bytes in base64url, 43 characters.
std::string random_text() {
  return *oauth::random(32);
}

// Cuts 32 hex digits as 8-4-4-4-12, so characters 0–7 form the first group and 20–31 the last.
std::string random_uuid() {
  const std::string hex = *dunverra_cloud::types::random_hex_128();
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

http::Response oauth_error(int status, std::string_view code) {
  nlohmann::ordered_json body;
  body["error"] = code;
  return http::Response::json(status, body.dump());
}

http::Response plain(int status, std::string text) {
  return http::Response::bytes(status, std::move(text), "text/plain; charset=utf-8");
}

http::Response redirect(std::string location) {
  http::Response response;
  response.status = 302;
  response.headers = {{"location", std::move(location)}, {"cache-control", "no-store"}};
  return response;
}

// A token answer of 200 carrying these tokens and a fresh session.
http::Response token_body(const Identity& identity, std::uint64_t expires_in,
                          std::string_view access_token, std::string_view refresh_token) {
  nlohmann::ordered_json account;
  account["id"] = identity.account_id;
  account["email"] = identity.email;
  nlohmann::ordered_json body;
  body["access_token"] = access_token;
  body["token_type"] = "Bearer";
  body["expires_in"] = expires_in;
  body["refresh_token"] = refresh_token;
  body["session_id"] = random_uuid();
  body["account"] = std::move(account);
  return http::Response::json(200, body.dump());
}

bool loopback_callback(std::string_view uri) {
  return uri.starts_with("http://127.0.0.1:") && uri.ends_with("/callback");
}

}  // namespace

SigninStandin::SigninStandin(std::uint16_t port)
    : server_([this](const http::Request& request) { return handle(request); }, std::nullopt,
              port) {}

// Matches on path alone, whatever the method, and counts requests that a rule answered too.
std::size_t SigninStandin::requests_to(std::string_view path) const {
  std::size_t count = 0;
  for (const auto& request : server_.requests()) count += request.path() == path ? 1 : 0;
  return count;
}

void SigninStandin::set_identity(Identity identity) {
  std::lock_guard lock(mutex_);
  identity_ = std::move(identity);
}

void SigninStandin::set_expires_in(std::uint64_t seconds) {
  std::lock_guard lock(mutex_);
  expires_in_ = seconds;
}

void SigninStandin::deny_next() {
  std::lock_guard lock(mutex_);
  deny_next_ = true;
}

void SigninStandin::replace_next(std::string path, http::Response response, std::size_t times) {
  std::lock_guard lock(mutex_);
  rules_.push_back(Rule{std::move(path), std::move(response), times});
}

std::string SigninStandin::access_token() const {
  std::lock_guard lock(mutex_);
  return access_token_;
}

std::string SigninStandin::refresh_token() const {
  std::lock_guard lock(mutex_);
  return refresh_token_;
}

bool SigninStandin::revoked(std::string_view refresh_token) const {
  std::lock_guard lock(mutex_);
  return revoked_.contains(refresh_token);
}

// These tokens are not recorded in refresh_tokens_, so a later refresh with them gets
// invalid_grant.
http::Response SigninStandin::token_answer(const Identity& identity, std::uint64_t expires_in) {
  return token_body(identity, expires_in, "dat_" + random_text(), "drt_" + random_text());
}

http::Response SigninStandin::handle(const http::Request& request) {
  {
    std::lock_guard lock(mutex_);
    // Rules are tried in the order they were queued, whatever the method; an exhausted rule stays
    // in the list but never matches again.
    for (auto& rule : rules_) {
      if (rule.remaining > 0 && rule.path == request.path()) {
        --rule.remaining;
        return rule.response;
      }
    }
  }
  // The inner scope has already released mutex_, since each route locks it again itself.
  if (request.path() == "/desktop/authorize" && request.method == "GET") return authorize(request);
  if (request.path() == "/api/desktop/v1/token" && request.method == "POST") return token(request);
  if (request.path() == "/api/desktop/v1/logout" && request.method == "POST") {
    return logout(request);
  }
  return plain(404, "not found");
}

http::Response SigninStandin::authorize(const http::Request& request) {
  const std::string query = query_of(request);
  const auto value = [&](std::string_view name) {
    return oauth::query_value(query, name).value_or("");
  };
  const std::string redirect_uri = value("redirect_uri");
  const std::string state = value("state");
  // A 43-character challenge is the unpadded base64url length of a 32-byte digest.
  if (value("response_type") != "code" || value("client_id") != oauth::kClientId ||
      value("code_challenge_method") != "S256" || value("code_challenge").size() != 43 ||
      !loopback_callback(redirect_uri) || state.empty()) {
    return plain(400, "invalid authorization request");
  }
  std::lock_guard lock(mutex_);
  // A queued denial serves exactly one well-formed request and is cleared even though no code is
  // made.
  if (std::exchange(deny_next_, false)) {
    return redirect(redirect_uri + "?error=access_denied&state=" + oauth::form_encode(state));
  }
  const std::string code = random_text();
  codes_[code] = PendingCode{value("code_challenge"), redirect_uri, state, identity_};
  return redirect(redirect_uri + "?code=" + code + "&state=" + oauth::form_encode(state));
}

http::Response SigninStandin::token(const http::Request& request) {
  // The content type must match exactly, so "application/x-www-form-urlencoded; charset=utf-8" is
  // rejected.
  if (request.header("content-type") != "application/x-www-form-urlencoded" ||
      form_value(request, "client_id") != oauth::kClientId) {
    return oauth_error(400, "invalid_client");
  }
  const std::string grant_type = form_value(request, "grant_type");
  std::lock_guard lock(mutex_);
  if (grant_type == "authorization_code") {
    const auto pending = codes_.find(form_value(request, "code"));
    if (pending == codes_.end()) return oauth_error(400, "invalid_grant");
    // The pending code is copied before erasing, so even a request whose verifier, redirect URI or
    // state fails the check below uses up the code.
    const PendingCode code = pending->second;
    codes_.erase(pending);  // a code is good for one exchange
    if (oauth::s256_challenge(form_value(request, "code_verifier")) != code.challenge ||
        form_value(request, "redirect_uri") != code.redirect_uri ||
        form_value(request, "state") != code.state) {
      return oauth_error(400, "invalid_grant");
    }
    return issue(code.identity);
  }
  if (grant_type == "refresh_token") {
    const auto known = refresh_tokens_.find(form_value(request, "refresh_token"));
    if (known == refresh_tokens_.end()) return oauth_error(400, "invalid_grant");
    const Identity identity = known->second;
    // Refresh rotates: the presented token is revoked and removed, and only the new one from issue
    // works next.
    revoked_.insert(known->first);
    refresh_tokens_.erase(known);
    return issue(identity);
  }
  return oauth_error(400, "unsupported_grant_type");
}

http::Response SigninStandin::logout(const http::Request& request) {
  std::lock_guard lock(mutex_);
  const std::string refresh = form_value(request, "refresh_token");
  // Only a token that was live is marked revoked; an unknown or empty token changes nothing, and
  // the answer is 204 either way.
  if (refresh_tokens_.erase(refresh) > 0) revoked_.insert(refresh);
  http::Response response;
  response.status = 204;
  return response;
}

// Runs with mutex_ held by the caller; it overwrites the latest tokens that the readers report,
// while earlier refresh tokens stay valid until used or logged out.
http::Response SigninStandin::issue(const Identity& identity) {
  access_token_ = "dat_" + random_text();
  refresh_token_ = "drt_" + random_text();
  refresh_tokens_[refresh_token_] = identity;
  return token_body(identity, expires_in_, access_token_, refresh_token_);
}

}  // namespace dunverra_standin::signin
