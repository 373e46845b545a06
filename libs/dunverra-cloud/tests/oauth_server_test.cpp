/*
 * Tests AuthServer's code exchange, token refresh, logout and creation against a local site that
 * plays a fixed script. Site replays queued JSON answers in order, answers 500 once the queue is
 * empty, and records each request. Its auth() builds an AuthServer aimed at it with loopback port
 * 48217. The tests check the form bodies and headers sent, how token answers are validated and
 * turned into Tokens expiring relative to kNow, and which statuses are retried, refused or
 * accepted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "dunverra/cloud/oauth.hpp"
#include "dunverra/testing/http_server.hpp"

namespace dunverra_cloud::oauth {
namespace {

namespace http = dunverra_testing::http_server;
using sites::Tokens;
using ::testing::ElementsAre;
using ::testing::Pair;

constexpr std::string_view kAccess = "dat_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr std::string_view kRefresh = "drt_BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
constexpr std::string_view kAccountId = "6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6";

// A token answer every check accepts; tests change one field at a time to see it refused.
// ordered_json keeps the keys in insertion order when dumped.
nlohmann::ordered_json token_json(std::uint64_t expires_in = 3600) {
  nlohmann::ordered_json body;
  body["access_token"] = kAccess;
  body["token_type"] = "Bearer";
  body["expires_in"] = expires_in;
  body["refresh_token"] = kRefresh;
  body["session_id"] = "00000000-0000-0000-0000-000000000000";
  body["account"] = {{"id", kAccountId}, {"email", "a@example.com"}};
  return body;
}

http::Response answer(int status, std::string body = "{}") {
  return http::Response::json(status, std::move(body));
}

// A sign-in site that plays back the given answers in order.
struct Site {
  std::mutex mutex;
  std::deque<http::Response> answers;
  // Once the script is used up every further request gets a 500, which still counts in requests().
  http::Server server{[this](const http::Request&) {
    std::lock_guard lock(mutex);
    if (answers.empty()) return answer(500);
    http::Response next = answers.front();
    answers.pop_front();
    return next;
  }};

  explicit Site(std::vector<http::Response> script) : answers(script.begin(), script.end()) {}
  AuthServer auth() {
    // The base address gets a trailing slash and the single port 48217, the port used by the
    // exchange test's redirect URI.
    auto server_ = AuthServer::create({this->server.base_url() + "/", {48217}});
    EXPECT_TRUE(server_) << server_.error().message();
    return std::move(*server_);
  }
  std::vector<http::Request> requests() const { return server.requests(); }
};

// A fixed clock, so expiry times are exact sums.
constexpr std::uint64_t kNow = 1'700'000'000;

TEST(AuthServerExchange, PostsTheSixPairsInOrderAndMakesTheTokens) {
  Site site({answer(200, token_json().dump())});
  const auto tokens =
      site.auth().exchange("c/1", "verifier", "http://127.0.0.1:48217/callback", "st", kNow);
  EXPECT_EQ(tokens, (Tokens{std::string(kAccess), std::string(kRefresh), std::string(kAccountId),
                            "a@example.com", kNow + 3600}));
  const auto request = site.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path(), "/api/desktop/v1/token");
  // Pairs are form-encoded in a fixed order, so '/' becomes %2F and ':' becomes %3A; expires_at
  // above is kNow plus the answered 3600.
  EXPECT_EQ(request.body,
            "grant_type=authorization_code&client_id=dunverra-launcher&code=c%2F1&"
            "code_verifier=verifier&redirect_uri=http%3A%2F%2F127.0.0.1%3A48217%2Fcallback&"
            "state=st");
  std::vector<http::Header> ours;
  for (const auto& header : request.headers) {
    if (header.first == "accept" || header.first == "content-type") ours.push_back(header);
  }
  EXPECT_THAT(ours, ElementsAre(Pair("accept", "application/json"),
                                Pair("content-type", "application/x-www-form-urlencoded")));
}

TEST(AuthServerToken, CapsTheLifetimeAtADay) {
  for (const auto& [expires_in, expires_at] :
       {std::pair{3600ull, kNow + 3600}, {1'000'000ull, kNow + 86400}, {0ull, kNow}}) {
    Site site({answer(200, token_json(expires_in).dump())});
    EXPECT_EQ(site.auth().refresh(kRefresh, kNow)->expires_at, expires_at);
  }
}

TEST(AuthServerToken, RefusesAnAnswerThatIsNotExactlyAToken) {
  // Each body differs from a valid token by one change: an extra key, a lowercase token_type, a
  // missing or non-UUID session_id, the refresh token as access token, a negative or fractional
  // expires_in, or an extra account key.
  std::vector<nlohmann::ordered_json> bodies;
  bodies.push_back(token_json());
  bodies.back()["extra"] = 1;
  bodies.push_back(token_json());
  bodies.back()["token_type"] = "bearer";
  bodies.push_back(token_json());
  bodies.back().erase("session_id");
  bodies.push_back(token_json());
  bodies.back()["session_id"] = "NOT-A-UUID";
  bodies.push_back(token_json());
  bodies.back()["access_token"] = kRefresh;
  bodies.push_back(token_json());
  bodies.back()["expires_in"] = -1;
  bodies.push_back(token_json());
  bodies.back()["expires_in"] = 1.5;
  bodies.push_back(token_json());
  bodies.back()["account"]["name"] = "x";
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.dump());
    Site site({answer(200, body.dump())});
    const auto tokens = site.auth().refresh(kRefresh, kNow);
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().kind, OAuthError::Kind::Unexpected);
  }
  // One byte over the limit named in the error.
  Site oversized({answer(200, std::string(65537, ' '))});
  EXPECT_EQ(oversized.auth().refresh(kRefresh, kNow),
            tl::unexpected(OAuthError::unexpected("body larger than 65536 bytes")));
}

TEST(AuthServerRefresh, IsSentOnceMoreOnlyWhenTheSiteCannotBeReached) {
  // Declares 4000 bytes but sends a few and closes, so reading the body fails as unreachable.
  http::Response dropped = answer(200, "{\"access");
  dropped.fault.declared_length = 4000;
  dropped.close = true;
  struct Case {
    std::string name;
    std::vector<http::Response> script;
    std::size_t requests;
    std::optional<OAuthError> error;
  };
  // A 503, a 302 or a cut body is sent once more, and the second answer decides; 400 and 401 are
  // refused after one request.
  const Case cases[] = {
      {"503 twice", {answer(503), answer(503)}, 2, OAuthError::unreachable("HTTP 503")},
      {"503 then 200", {answer(503), answer(200, token_json().dump())}, 2, std::nullopt},
      {"a redirect", {answer(302), answer(200, token_json().dump())}, 2, std::nullopt},
      {"400", {answer(400)}, 1, OAuthError::refused(400)},
      {"401", {answer(401)}, 1, OAuthError::refused(401)},
      {"cut twice", {dropped, dropped}, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site(c.script);
    const auto tokens = site.auth().refresh(kRefresh, kNow);
    EXPECT_EQ(site.requests().size(), c.requests);
    // The cut case's error text isn't fixed, so only its kind is checked.
    if (c.name == "cut twice") {
      ASSERT_FALSE(tokens);
      EXPECT_EQ(tokens.error().kind, OAuthError::Kind::Unreachable);
    } else if (c.error) {
      EXPECT_EQ(tokens, tl::unexpected(*c.error));
    } else {
      EXPECT_TRUE(tokens);
    }
  }
  Site site({answer(200, token_json().dump())});
  ASSERT_TRUE(site.auth().refresh(kRefresh, kNow));
  EXPECT_EQ(site.requests().at(0).body,
            "grant_type=refresh_token&client_id=dunverra-launcher&refresh_token=" +
                std::string(kRefresh));
}

TEST(AuthServerLogout, SendsTheBearerOnlyWithAnAccessTokenAndAcceptsTheEndedStatuses) {
  // An empty access token means the logout goes without a bearer; 204 and 404 both count as logged
  // out.
  const Tokens with_access{std::string(kAccess), std::string(kRefresh), "a", std::nullopt, 0};
  const Tokens without_access{"", std::string(kRefresh), "a", std::nullopt, 0};
  Site site({answer(204), answer(404)});
  ASSERT_TRUE(site.auth().logout(with_access));
  ASSERT_TRUE(site.auth().logout(without_access));
  const auto requests = site.requests();
  EXPECT_EQ(requests[0].path(), "/api/desktop/v1/logout");
  EXPECT_EQ(requests[0].body, "refresh_token=" + std::string(kRefresh));
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + std::string(kAccess));
  EXPECT_EQ(requests[1].header("authorization"), std::nullopt);

  // 200, 401 and 403 also end the session, while 402 and 500 fail as unreachable.
  for (int status : {200, 401, 403}) {
    Site ended({answer(status)});
    EXPECT_TRUE(ended.auth().logout(with_access)) << status;
  }
  for (int status : {402, 500}) {
    Site failing({answer(status)});
    EXPECT_EQ(failing.auth().logout(with_access),
              tl::unexpected(OAuthError::unreachable("HTTP " + std::to_string(status))));
  }
}

TEST(AuthServerCreate, RefusesASiteThatIsNotASecureOrLoopbackOrigin) {
  // https is always accepted; plain http is accepted only on the loopback interface, and the error
  // names the rejected address.
  EXPECT_EQ(AuthServer::create({"http://account.example.com", {}}).error(),
            OAuthError::unexpected("the API address must be https, or http on the loopback "
                                   "interface: http://account.example.com"));
  EXPECT_TRUE(AuthServer::create({"https://account.dunverra.com/", {}}));
}

}  // namespace
}  // namespace dunverra_cloud::oauth
