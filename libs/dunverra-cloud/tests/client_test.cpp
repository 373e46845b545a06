#include "dunverra/cloud/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dunverra/cloud/testing/transport.hpp"
#include "dunverra/standin/catalog_fixture.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/testing/http_server.hpp"
#include "dunverra/testing/private_ca.hpp"
#include "dunverra/testing/scoped_env.hpp"

namespace dunverra_cloud::client {
namespace {

namespace http = dunverra_testing::http_server;
namespace fixture = dunverra_standin::catalog_fixture;
using dunverra_standin::cloud::CloudStandin;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A client with short waits, so that stalls show within a test's patience.
ApiClient quick_client(const std::string& base, std::chrono::milliseconds timeout = 700ms) {
  auto client = testing::make_client(base, {std::nullopt, 2000ms, timeout});
  EXPECT_TRUE(client);
  return std::move(*client);
}

std::string snapshot_body(std::uint64_t revision = 1) {
  return fixture::snapshot(revision, fixture::generated(2, 1));
}

// A server that answers every request with a copy of `response`.
struct FixedServer {
  http::Response response;
  http::Server server{[this](const http::Request&) { return response; }};
};

TEST(CheckBase, AcceptsOriginsAndRefusesEverythingElse) {
  struct Case {
    std::string base;
    std::optional<CheckedBase> expected;
  };
  const Case cases[] = {
      {"https://api.dunverra.com", CheckedBase{"https://api.dunverra.com", false}},
      {"https://api.dunverra.com/", CheckedBase{"https://api.dunverra.com", false}},
      {"https://api.dunverra.com///", CheckedBase{"https://api.dunverra.com", false}},
      {"https://api.dunverra.com:8443", CheckedBase{"https://api.dunverra.com:8443", false}},
      {"http://127.0.0.1:8080", CheckedBase{"http://127.0.0.1:8080", true}},
      {"http://localhost:1", CheckedBase{"http://localhost:1", true}},
      {"http://[::1]:9000/", CheckedBase{"http://[::1]:9000", true}},
      {"https://127.0.0.1", CheckedBase{"https://127.0.0.1", true}},
      {"https://api.dunverra.com/v1", std::nullopt},
      {"https://api.dunverra.com?x=1", std::nullopt},
      {"https://api.dunverra.com/?", std::nullopt},
      {"https://api.dunverra.com#top", std::nullopt},
      {"https://user@api.dunverra.com", std::nullopt},
      {"https://user:secret@api.dunverra.com", std::nullopt},
      {"ftp://api.dunverra.com", std::nullopt},
      {"http://api.dunverra.com", std::nullopt},
      {"http://127.0.0.2", std::nullopt},
      {"not a url", std::nullopt},
      {"https://", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto checked = check_base(c.base);
    if (c.expected) {
      EXPECT_EQ(checked, *c.expected) << c.base;
    } else {
      ASSERT_FALSE(checked) << c.base;
      EXPECT_EQ(checked.error(), (ClientError{ClientError::Kind::InsecureBase, c.base}));
    }
  }
  EXPECT_EQ(ApiClient::create("http://api.dunverra.com//").error().message(),
            "the API address must be https, or http on the loopback interface: "
            "http://api.dunverra.com//");
  EXPECT_EQ(ApiClient::create("https://api.dunverra.com/")->base(), "https://api.dunverra.com");
}

TEST(RequestTimeout, GrowsOnlyForBodiesOverOneMebibyte) {
  EXPECT_EQ(request_timeout(0), 30s);
  EXPECT_EQ(request_timeout(1048576), 30s);
  EXPECT_EQ(request_timeout(1048577), 65s);
  EXPECT_EQ(request_timeout(10485760), 100s);
}

TEST(Snapshot, FetchesWithEntityTagsAndSendsItsHeaders) {
  CloudStandin standin;
  standin.set_snapshot(snapshot_body(3), "\"rev-3\"");
  const ApiClient client = quick_client(standin.base_url());

  auto first = client.snapshot(std::nullopt);
  ASSERT_TRUE(first) << first.error().display();
  auto& fetched = std::get<Fetched>(*first);
  EXPECT_EQ(fetched.etag, "\"rev-3\"");
  EXPECT_EQ(fetched.snapshot->revision, 3u);
  EXPECT_EQ(fetched.snapshot->products.size(), 2u);

  auto second = client.snapshot("\"rev-3\"");
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<NotModified>(*second));

  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_EQ(requests[0].header("user-agent"), "dunverra-desktop/0.0.1");
  EXPECT_EQ(requests[0].header("if-none-match"), std::nullopt);
  EXPECT_EQ(requests[1].header("if-none-match"), "\"rev-3\"");
}

TEST(Transport, ClonesShareConnections) {
  FixedServer fixed;
  fixed.response = http::Response::bytes(200, "ok", "text/plain");
  const ApiClient client = quick_client(fixed.server.base_url());
  const ApiClient clone = client;
  ASSERT_TRUE(client.send("GET", "/a", {}, std::nullopt, 10));
  ASSERT_TRUE(clone.send("GET", "/b", {}, std::nullopt, 10));
  EXPECT_EQ(fixed.server.requests().size(), 2u);
  EXPECT_EQ(fixed.server.connections_accepted(), 1u);
}

TEST(Snapshot, JudgesStatusesAsTheEndpointDoes) {
  FixedServer fixed;
  const ApiClient client = quick_client(fixed.server.base_url());

  fixed.response = http::Response::json(200, snapshot_body());
  auto without_tag = client.snapshot(std::nullopt);
  ASSERT_TRUE(without_tag) << without_tag.error().display();
  EXPECT_EQ(std::get<Fetched>(*without_tag).etag, std::nullopt);

  fixed.response.headers.emplace_back("etag", "");
  EXPECT_EQ(std::get<Fetched>(*client.snapshot(std::nullopt)).etag, "");

  for (const int status : {201, 204, 302, 301, 500}) {
    fixed.response = http::Response::json(status, snapshot_body());
    fixed.response.headers.emplace_back("location", fixed.server.base_url() + "/elsewhere");
    const auto answer = client.snapshot(std::nullopt);
    ASSERT_FALSE(answer) << status;
    const auto* failure = std::get_if<FetchError::Status>(&answer.error().value);
    ASSERT_NE(failure, nullptr) << status;
    EXPECT_EQ(failure->status, status);
  }
  // Redirects were never followed.
  for (const auto& request : fixed.server.requests())
    EXPECT_EQ(request.path(), "/v1/catalog/snapshot");

  // A 304 is "not modified" even with a body behind it.
  fixed.response = http::Response::json(304, "{\"ignored\":true}");
  fixed.response.close = true;
  const auto not_modified = client.snapshot("\"x\"");
  ASSERT_TRUE(not_modified) << not_modified.error().display();
  EXPECT_TRUE(std::holds_alternative<NotModified>(*not_modified));

  fixed.response = http::Response::json(200, "{\"schema_version\":1}");
  const auto invalid = client.snapshot(std::nullopt);
  ASSERT_FALSE(invalid);
  ASSERT_TRUE(invalid.error().is_invalid());
  EXPECT_EQ(invalid.error().display(), "missing field `environment`");
}

TEST(Health, AcceptsAnySuccessStatus) {
  CloudStandin standin;
  const ApiClient client = quick_client(standin.base_url());
  ASSERT_TRUE(client.health());
  standin.tamper_next("/v1/health", [](http::Response& response) { response.status = 201; });
  const auto created = client.health();
  ASSERT_TRUE(created) << created.error().display();
  EXPECT_EQ(created->environment, types::Environment::local);
}

TEST(ServerError, CarriesTheErrorBodyOnlyWhenItReads) {
  CloudStandin standin;
  const ApiClient client = quick_client(standin.base_url());

  // No snapshot yet: the stand-in answers 503 with an error body.
  const auto unavailable = client.snapshot(std::nullopt);
  ASSERT_FALSE(unavailable);
  const auto& status = std::get<FetchError::Status>(unavailable.error().value);
  EXPECT_EQ(status.status, 503);
  ASSERT_NE(status.body, nullptr);
  EXPECT_EQ(status.body->error.code, public_api::ApiErrorCode::service_unavailable);

  const std::string large_error = R"({"error":{"code":"internal","message":")" +
                                  std::string(70000, 'x') + R"(","request_id":"req-12345678"}})";
  for (const std::string& body : {std::string("<html>oops</html>"), large_error}) {
    standin.replace_next("/v1/media/", http::Response::bytes(500, body, "text/html"));
    const auto media = client.media(std::string(64, 'a') + ".png");
    ASSERT_FALSE(media);
    const auto& failure = std::get<FetchError::Status>(media.error().value);
    EXPECT_EQ(failure.status, 500);
    EXPECT_EQ(failure.body, nullptr);
  }
}

TEST(Media, ReturnsTheBytesAsReceived) {
  CloudStandin standin;
  const std::string name = standin.add_media("\x89PNG image bytes", "png");
  standin.put_media(std::string(64, 'b') + ".png", "not what the name says");
  const ApiClient client = quick_client(standin.base_url());
  EXPECT_EQ(client.media(name), "\x89PNG image bytes");
  EXPECT_EQ(client.media(std::string(64, 'b') + ".png"), "not what the name says");
  const auto missing = client.media(std::string(64, 'c') + ".png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(std::get<FetchError::Status>(missing.error().value).body->error.code,
            public_api::ApiErrorCode::not_found);
  EXPECT_EQ(standin.requests().back().header("accept"), std::nullopt);
}

TEST(ReadLimited, StopsAtTheLimitAndTrustsADeclaredLength) {
  FixedServer fixed;
  const ApiClient client = quick_client(fixed.server.base_url());
  const auto read = [&](std::string body, bool declare_length) {
    fixed.response = http::Response::bytes(200, std::move(body), "text/plain");
    fixed.response.omit_length = !declare_length;
    auto answer = client.get("/", {});
    EXPECT_TRUE(answer);
    return read_limited(answer->body, 10);
  };
  EXPECT_EQ(read("0123456789", true), "0123456789");
  EXPECT_EQ(read("0123456789", false), "0123456789");
  EXPECT_EQ(read("0123456789a", true).error().display(), "body larger than 10 bytes");
  EXPECT_EQ(read("0123456789a", false).error().display(), "body larger than 10 bytes");

  // A declared length over the limit fails before any body byte is awaited:
  // this answer would otherwise stall far beyond the read time-out.
  fixed.response = http::Response::bytes(200, "01234", "text/plain");
  fixed.response.fault.declared_length = 11;
  fixed.response.fault.stall_at = 0;
  fixed.response.fault.stall_for = 5s;
  auto answer = client.get("/", {});
  ASSERT_TRUE(answer);
  const auto started = std::chrono::steady_clock::now();
  const auto refused = read_limited(answer->body, 10);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_invalid());
}

TEST(Send, PostsTheBodyWithTheCallersHeadersAndReturnsEveryStatus) {
  FixedServer fixed;
  fixed.response = CloudStandin::error(404, "not_found", "no such release");
  const ApiClient client = quick_client(fixed.server.base_url());
  const std::string body = R"({"product_id":"a","version":"1.0.0","os":"macos","arch":"arm64"})";
  const auto answer = client.send(
      "POST", "/v1/downloads/authorize",
      {{"content-type", "application/json"}, {"authorization", "Bearer t"}, {"x-order", "3"}}, body,
      kAuthorizeLimit);
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->status, 404);
  EXPECT_THAT(answer->body, HasSubstr("no such release"));

  const auto request = fixed.server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, body);
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  const auto position = [&](std::string_view name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_LT(position("content-type"), position("authorization"));
  EXPECT_LT(position("authorization"), position("x-order"));
  EXPECT_EQ(position("Expect"), static_cast<long>(names.size()));

  // A body over 1 MiB goes out whole as well.
  const std::string large(1536 * 1024, 'z');
  ASSERT_TRUE(client.send("PUT", "/upload", {}, large, 1 << 20));
  EXPECT_EQ(fixed.server.requests().back().body.size(), large.size());
  EXPECT_EQ(fixed.server.requests().back().header("content-type"), std::nullopt);

  const auto bad_method = client.send("GE T", "/", {}, std::nullopt, 10);
  ASSERT_FALSE(bad_method);
  EXPECT_TRUE(bad_method.error().is_invalid());
}

TEST(Headers, KeepOrderInLowerCaseAndDropInvisibleValues) {
  FixedServer fixed;
  fixed.response = http::Response::bytes(200, "ok", "text/plain");
  fixed.response.headers.insert(fixed.response.headers.begin(),
                                {{"X-First", "1"}, {"X-Bad", "caf\xC3\xA9"}, {"X-Tab", "a\tb"}});
  const ApiClient client = quick_client(fixed.server.base_url());
  const auto answer = client.get("/", {});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->headers, (Headers{{"x-first", "1"},
                                      {"x-tab", "a\tb"},
                                      {"content-type", "text/plain"},
                                      {"content-length", "2"}}));
  EXPECT_EQ(answer->header("X-FIRST"), "1");
}

TEST(Headers, RequestHeadersWithAControlCharacterAreRefusedUnsent) {
  FixedServer fixed;
  fixed.response = http::Response::bytes(200, "ok", "text/plain");
  const ApiClient client = quick_client(fixed.server.base_url());
  const Headers refused[] = {
      {{"if-none-match", "\"abc\"\r\nauthorization: Bearer x"}},
      {{"accept", "a"}, {"x-value", "a\nb"}},
      {{"x-value", std::string("a\0b", 3)}},
      {{"x-value", "a\x7F"}},
      {{"x-name\r\nauthorization", "Bearer x"}},
      {{"x name", "1"}},
      {{"", "1"}},
  };
  for (const Headers& headers : refused) {
    const auto answer = client.get("/", headers);
    ASSERT_FALSE(answer) << headers.back().first;
    EXPECT_TRUE(answer.error().is_invalid()) << answer.error().display();
    EXPECT_THAT(answer.error().display(), HasSubstr("invalid HTTP header"));
  }
  EXPECT_TRUE(fixed.server.requests().empty());

  ASSERT_TRUE(client.get("/", {{"x-tab", "a\tb"}, {"x-text", "caf\xC3\xA9"}}));
  EXPECT_EQ(fixed.server.requests().at(0).header("x-tab"), "a\tb");
}

TEST(Transport, IgnoresProxiesOfTheEnvironment) {
  CloudStandin standin;
  standin.set_snapshot(snapshot_body());
  // A proxy that does not exist: following it would fail the request.
  const dunverra_testing::ScopedEnv http_proxy("http_proxy", "http://127.0.0.1:9");
  const dunverra_testing::ScopedEnv https_proxy("HTTPS_PROXY", "http://127.0.0.1:9");
  const dunverra_testing::ScopedEnv all_proxy("ALL_PROXY", "http://127.0.0.1:9");
  const auto answer = quick_client(standin.base_url()).snapshot(std::nullopt);
  EXPECT_TRUE(answer) << answer.error().display();
}

TEST(Transport, ABodyIsStreamedNotBufferedBeforeOpenReturns) {
  FixedServer fixed;
  fixed.response = http::Response::bytes(200, std::string(100, 'b'), "application/octet-stream");
  fixed.response.fault.stall_at = 10;
  fixed.response.fault.stall_for = 400ms;
  const ApiClient client = quick_client(fixed.server.base_url(), 2s);
  const auto started = std::chrono::steady_clock::now();
  auto answer = client.get("/package", {});
  ASSERT_TRUE(answer);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(answer->body.content_length(), 100u);
  BodyReader body = std::move(*answer).into_reader();
  std::vector<std::uint8_t> buffer(1000);
  EXPECT_EQ(body.read(buffer), 10u);
  std::size_t total = 10;
  while (auto n = body.read(buffer)) {
    if (*n == 0) break;
    total += *n;
  }
  EXPECT_EQ(total, 100u);
}

TEST(Transport, FailuresOfTheConnectionAreNetworkErrors) {
  struct Case {
    const char* what;
    http::Fault fault;
    bool omit_length;
  };
  http::Fault stall_head;
  stall_head.stall_before_head = 3s;
  http::Fault stall_body;
  stall_body.stall_at = 50;
  stall_body.stall_for = 3s;
  http::Fault drop;
  drop.drop_at = 50;
  http::Fault short_body;
  short_body.declared_length = 5000;
  const Case cases[] = {
      {"stall before the head", stall_head, false},
      {"stall in the body", stall_body, false},
      {"drop after 50 bytes", drop, false},
      {"shorter than declared", short_body, false},
  };
  for (const auto& c : cases) {
    FixedServer fixed;
    fixed.response = http::Response::json(200, snapshot_body());
    fixed.response.fault = c.fault;
    fixed.response.close = true;
    const auto started = std::chrono::steady_clock::now();
    const auto answer = quick_client(fixed.server.base_url(), 500ms).snapshot(std::nullopt);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_TRUE(answer.error().is_network()) << c.what << ": " << answer.error().display();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.what;
  }
  // Nobody listening.
  std::string closed_base;
  {
    FixedServer gone;
    closed_base = gone.server.base_url();
  }
  const auto refused = quick_client(closed_base).snapshot(std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_network());
}

TEST(Transport, ATrickleThatKeepsMovingIsNeverCutOff) {
  FixedServer fixed;
  fixed.response = http::Response::json(200, snapshot_body());
  fixed.response.fault.trickle_bytes = fixed.response.body.size() / 12 + 1;
  fixed.response.fault.trickle_delay = 120ms;  // about 1.4 s in all, each wait 120 ms
  const auto answer = quick_client(fixed.server.base_url(), 400ms).snapshot(std::nullopt);
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_TRUE(std::holds_alternative<Fetched>(*answer));
}

TEST(Transport, ClonesWorkFromManyThreadsAtOnce) {
  CloudStandin standin;
  standin.set_snapshot(snapshot_body());
  const std::string name = standin.add_media(std::string(200000, 'm'), "webp");
  const ApiClient client = quick_client(standin.base_url(), 5s);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([clone = client, &good, &name] {
      for (int i = 0; i < 10; ++i) {
        const bool ok =
            (i % 2 == 0) ? clone.snapshot(std::nullopt).has_value() : clone.media(name).has_value();
        if (ok) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, 80);
}

TEST(Tls, TheProductionTransportRefusesAPrivateAuthorityTheTestTransportTrusts) {
  const auto authority = dunverra_testing::private_ca::make();
  CloudStandin standin(authority.server);
  standin.set_snapshot(snapshot_body());
  ASSERT_THAT(standin.base_url(), ::testing::StartsWith("https://127.0.0.1:"));

  const auto production = ApiClient::create(standin.base_url());
  ASSERT_TRUE(production);
  const auto refused = production->snapshot(std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_network()) << refused.error().display();

  const auto trusting =
      testing::make_client(standin.base_url(), {authority.certificate_pem, 4000ms, 30000ms});
  ASSERT_TRUE(trusting);
  const auto fetched = trusting->snapshot(std::nullopt);
  ASSERT_TRUE(fetched) << fetched.error().display();
  EXPECT_TRUE(std::holds_alternative<Fetched>(*fetched));
  // Another private authority is not trusted in its place.
  const auto other = testing::make_client(
      standin.base_url(), {dunverra_testing::private_ca::make().certificate_pem, 4000ms, 30000ms});
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->snapshot(std::nullopt));
}

}  // namespace
}  // namespace dunverra_cloud::client
