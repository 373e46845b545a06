/*
 * Tests PackageDownloader against local HTTP servers. Fetch resumes into a partial file, checks
 * the Content-Range and ETag it is answered with, reports progress, and keeps, truncates or
 * empties the file depending on the answer. Authorize posts a download request and turns refusals
 * into failures, and signing learns an environment from a health call. Helpers build a grant by
 * parsing JSON derived from the package bytes, a PackageServer whose answer a per-case hook can
 * alter, a downloader over TestTransport, and a Reports collector whose callback can stop a fetch.
 * Each table case writes the starting bytes, fetches once, then compares the failure, the file's
 * exact bytes and the first report.
 */
#include "dunverra/cloud/download.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "dunverra/cloud/testing/transport.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/http_server.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_cloud::download {
namespace {

using dunverra_testing::read_file;
using dunverra_testing::write_file;

namespace http = dunverra_testing::http_server;
using ::testing::ElementsAre;
using ::testing::Pair;
using Kind = DownloadFailure::Kind;
using namespace std::chrono_literals;

// The same size and seed always give the same string, which is why separately built PackageServers
// serve identical content; each char keeps the low bits of one mt19937 draw.
std::string random_bytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

// Echoed into every grant and expected as the last path segment of the fetch request.
constexpr std::string_view kGrantId = "GrantGrantGrantGrantGrantGrantGrantGrant-_0";

// The grant goes through read_download_grant rather than being built directly, so it passes that
// parser's checks. size_bytes and sha256 come from content, so 5000 bytes give a grant declaring
// 5000 and their digest. signed_requests and account set the flags the credential test relies on.
public_api::DownloadGrant grant_for(std::string_view content, bool account = false,
                                    bool signed_requests = false) {
  const std::string json = R"({"schema_version":1,"grant":")" + std::string(kGrantId) +
                           R"(","expires_at":"2030-01-01T00:00:00Z","max_requests":10,"signed":)" +
                           (signed_requests ? "true" : "false") + R"(,"account":)" +
                           (account ? "true" : "false") + R"(,"file_name":"p.pkg","size_bytes":)" +
                           std::to_string(content.size()) + R"(,"sha256":")" +
                           dunverra_core::hash::sha256_bytes(content).to_hex() + R"("})";
  auto grant = public_api::read_download_grant(json);
  EXPECT_TRUE(grant) << grant.error().display();
  return std::move(*grant);
}

// The strong, quoted tag form the server sends as ETag and the fetch must echo in If-Range.
std::string quoted_digest(std::string_view content) {
  return "\"" + dunverra_core::hash::sha256_bytes(content).to_hex() + "\"";
}

// Hands back the same value on every call; built with nullopt it stands for a customer who has no
// token.
class FixedToken : public AccessToken {
 public:
  explicit FixedToken(std::optional<std::string> token) : token_(std::move(token)) {}
  std::optional<std::string> access_token() override { return token_; }

 private:
  std::optional<std::string> token_;
};

// The failure of a fetch, none on success.
std::optional<DownloadFailure> failure_of(const tl::expected<void, DownloadFailure>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// A package server whose answers each case may change.
struct PackageServer {
  // 5000 bytes with the default seed, so every PackageServer starts with the same content unless a
  // test replaces it.
  std::string content = random_bytes(5000);
  // Runs after the normal answer is built; cases use it to rewrite headers, status or body.
  std::function<void(const http::Request&, http::Response&)> change;
  // The handler captures this and reads content on each request, so a test may replace content
  // before the first fetch, and the server object must stay where it was built.
  http::Server server{[this](const http::Request& request) {
    // Answers the request's range from content with the quoted digest as tag; the cases below edit
    // the content-range and etag headers this produces.
    http::Response response = http::ranged(request, content, quoted_digest(content));
    if (change) change(request, response);
    return response;
  }};
  std::vector<http::Request> requests() const { return server.requests(); }
};

// With a token, with_customer attaches it; without one the downloader sends no authorization
// header, as the resume test checks. The timeout is used by the stall test.
PackageDownloader downloader_for(const std::string& base, std::shared_ptr<AccessToken> token = {},
                                 std::chrono::milliseconds timeout = 30s) {
  testing::TestTransport transport;
  transport.request_timeout = timeout;
  auto client = testing::make_client(base, transport);
  EXPECT_TRUE(client);
  auto downloader = PackageDownloader::create(std::move(*client));
  EXPECT_TRUE(downloader);
  return token ? std::move(*downloader).with_customer(std::move(token)) : std::move(*downloader);
}

// The progress reports of one fetch; `stop_at` answers false from that call on.
struct Reports {
  std::vector<std::uint64_t> values;
  std::optional<std::size_t> stop_at;
  // Each call records the count, then answers. With stop_at = 2 the first two reports return true
  // and the third, making size 3, returns false; with stop_at = 0 the very first report stops the
  // fetch.
  Progress callback() {
    return [this](std::uint64_t bytes) {
      values.push_back(bytes);
      return !stop_at || values.size() <= *stop_at;
    };
  }
};

// on_disk empty means no file is written first. file_after maps the served content to the exact
// bytes expected afterwards, and an empty first_report means no progress report at all is
// expected.
struct FetchCase {
  std::string name;
  std::string on_disk;                                                // before the call
  std::function<void(const http::Request&, http::Response&)> change;  // the server's fault
  std::optional<DownloadFailure> failure;
  std::function<std::string(const std::string& content)> file_after;  // exact bytes
  std::optional<std::uint64_t> first_report;
};

TEST(PackageDownloaderFetch, LeavesThePartialFileAsEachAnswerRequires) {
  const auto whole = [](const std::string& content) { return content; };
  const auto empty = [](const std::string&) { return std::string(); };
  // The expected failure is compared whole, so the detail text must match exactly, and an empty
  // detail stands for kinds that carry none.
  const auto bad = [](Kind kind, std::string detail = {}) {
    return std::optional<DownloadFailure>(DownloadFailure{kind, detail});
  };
  // Overwrites every header of that name and leaves all else as built; a header that isn't present
  // stays absent.
  const auto header = [](std::string name, std::string value) {
    return [name, value](const http::Request&, http::Response& response) {
      for (auto& [key, text] : response.headers) {
        if (key == name) text = value;
      }
    };
  };
  // Removes every header of that name.
  const auto drop = [](const std::string& name) {
    return [name](const http::Request&, http::Response& response) {
      std::erase_if(response.headers, [&](const http::Header& h) { return h.first == name; });
    };
  };
  // Replaces status and body with an empty JSON object while keeping the headers of the ranged
  // answer.
  const auto status = [](int code) {
    return [code](const http::Request&, http::Response& response) {
      response.status = code;
      response.body = "{}";
    };
  };
  const std::string content = PackageServer().content;  // the same bytes in every server
  const std::string etag_bare = dunverra_core::hash::sha256_bytes(content).to_hex();
  // The partial file most resume cases start from, so they ask for bytes=1000-.
  const std::string start = content.substr(0, 1000);

  // A full 200 to a range request restarts at 0 and replaces the partial bytes. A wrong range or
  // tag and a 416 empty the file, while 404, 410, 503 and 403 keep the 1000 bytes. A body cut at
  // 3000 keeps those 3000 bytes. A file as long as the grant is never requested, so the 500 is
  // never seen, and a longer one is fetched again from 0.
  const FetchCase cases[] = {
      {"fresh", "", nullptr, std::nullopt, whole, 0},
      {"resume", start, nullptr, std::nullopt, whole, 1000},
      {"whole file to a range request", start,
       [](const http::Request&, http::Response& r) {
         // The whole file with no content-range, the way a server answers when it ignores Range.
         r.status = 200;
         r.body = PackageServer().content;
         std::erase_if(r.headers, [](const http::Header& h) { return h.first == "content-range"; });
       },
       std::nullopt, whole, 0},
      {"range of another total", start, header("content-range", "bytes 1000-4999/6000"),
       bad(Kind::InvalidAnswer, "unexpected range"), empty, std::nullopt},
      {"range from zero", start, header("content-range", "bytes 0-4999/5000"),
       bad(Kind::InvalidAnswer, "unexpected range"), empty, std::nullopt},
      {"range missing", start, drop("content-range"), bad(Kind::InvalidAnswer, "unexpected range"),
       empty, std::nullopt},
      {"tag unquoted", "", header("etag", etag_bare), bad(Kind::InvalidAnswer, "another file"),
       empty, std::nullopt},
      {"tag weak", start, header("etag", "W/\"" + etag_bare + "\""),
       bad(Kind::InvalidAnswer, "another file"), empty, std::nullopt},
      {"tag missing", start, drop("etag"), bad(Kind::InvalidAnswer, "another file"), empty,
       std::nullopt},
      {"longer than declared", "", [](const http::Request&, http::Response& r) { r.body += 'x'; },
       bad(Kind::InvalidAnswer, "longer than declared"), empty, 0},
      {"closed early", "",
       [](const http::Request&, http::Response& r) {
         // With no length sent, only the close shows the body is short; the 3000 bytes received
         // stay on disk.
         r.body.resize(3000);
         r.omit_length = true;
         r.close = true;
       },
       bad(Kind::Network, "connection closed early"),
       [](const std::string& c) { return c.substr(0, 3000); }, 0},
      {"grant expired", start, status(404), bad(Kind::GrantExpired),
       [&](const std::string&) { return start; }, std::nullopt},
      {"gone", start, status(410), bad(Kind::InvalidAnswer, "HTTP 410"),
       [&](const std::string&) { return start; }, std::nullopt},
      {"unavailable", start, status(503), bad(Kind::Network, "HTTP 503"),
       [&](const std::string&) { return start; }, std::nullopt},
      {"refused", start, status(403), bad(Kind::NotAuthorized),
       [&](const std::string&) { return start; }, std::nullopt},
      {"range not satisfiable", start, status(416), bad(Kind::InvalidAnswer, "HTTP 416"), empty,
       std::nullopt},
      {"already complete", content, status(500), std::nullopt, whole, std::nullopt},
      {"longer on disk than the grant", content + "tail", nullptr, std::nullopt, whole, 0},
  };
  // A new server, temp dir and downloader per case, so neither request logs nor files carry over.
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(c.name);
    PackageServer server;
    server.change = c.change;
    dunverra_testing::TempDir dir;
    const auto file = dir.path() / "p.pkg.part";
    // The fresh cases therefore start with no file at all.
    if (!c.on_disk.empty()) write_file(file, c.on_disk);
    Reports reports;
    // The grant always describes content, so a case's change shows up only as an answer that
    // disagrees with it.
    const auto result = downloader_for(server.server.base_url())
                            .fetch(grant_for(content), file, reports.callback());
    EXPECT_EQ(failure_of(result), c.failure);
    EXPECT_EQ(read_file(file), c.file_after(content));
    // Cases without first_report fail or finish before any progress report.
    if (c.first_report) {
      ASSERT_FALSE(reports.values.empty());
      EXPECT_EQ(reports.values.front(), *c.first_report);
    } else {
      EXPECT_TRUE(reports.values.empty());
    }
  }
}

TEST(PackageDownloaderFetch, AskForTheRestUnderTheGrantsTagAndReportEveryWrite) {
  PackageServer server;
  // The remaining 999,000 bytes span several buffers of kBufferSize, giving several reports.
  server.content = random_bytes(1'000'000);
  dunverra_testing::TempDir dir;
  const auto file = dir.path() / "p.part";
  write_file(file, std::string_view(server.content).substr(0, 1000));
  Reports reports;
  const auto downloader = downloader_for(server.server.base_url());
  ASSERT_TRUE(downloader.fetch(grant_for(server.content), file, reports.callback()));
  EXPECT_EQ(read_file(file), server.content);

  const auto requests = server.requests();
  // Exactly one request: the rest from byte 1000, guarded by If-Range with the grant's quoted
  // digest. It carries no authorization because no token was given.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path(), "/v1/downloads/" + std::string(kGrantId));
  EXPECT_EQ(requests[0].header("range"), "bytes=1000-");
  EXPECT_EQ(requests[0].header("if-range"), quoted_digest(server.content));
  EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
  // Reports start at the 1000 bytes already on disk, rise strictly by at most kBufferSize, and end
  // at the full size.
  ASSERT_GE(reports.values.size(), 2u);
  EXPECT_EQ(reports.values.front(), 1000u);
  EXPECT_EQ(reports.values.back(), server.content.size());
  for (std::size_t i = 1; i < reports.values.size(); ++i) {
    EXPECT_GT(reports.values[i], reports.values[i - 1]);
    EXPECT_LE(reports.values[i] - reports.values[i - 1], kBufferSize);
  }

  // Complete on disk: nothing is asked and nothing reported.
  Reports again;
  ASSERT_TRUE(downloader.fetch(grant_for(server.content), file, again.callback()));
  EXPECT_TRUE(again.values.empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

// The partial file is read-only for everyone; the fetch must restore owner write to complete it,
// and the bit is still set afterwards.
TEST(PackageDownloaderFetch, AFileLeftWithoutWriteBitsGetsTheOwnersBackAndIsCompleted) {
  PackageServer server;
  dunverra_testing::TempDir dir;
  const auto file = dir.path() / "p.part";
  write_file(file, std::string_view(server.content).substr(0, 1000));
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  Reports reports;
  ASSERT_TRUE(downloader_for(server.server.base_url())
                  .fetch(grant_for(server.content), file, reports.callback()));
  EXPECT_EQ(read_file(file), server.content);
  EXPECT_NE(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
}

TEST(PackageDownloaderFetch, ADroppedTransferResumesWithOnlyTheMissingBytes) {
  PackageServer server;
  server.content = random_bytes(600'000);
  int answered = 0;
  // Only the first answer is cut at 250,000 of 600,000 bytes; the retry is served normally.
  server.change = [&](const http::Request&, http::Response& response) {
    if (answered++ == 0) response.fault.drop_at = 250'000;
  };
  dunverra_testing::TempDir dir;
  const auto file = dir.path() / "p.part";
  const auto downloader = downloader_for(server.server.base_url());
  Reports first;
  const auto dropped = downloader.fetch(grant_for(server.content), file, first.callback());
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, Kind::Network);
  // Whatever arrived is a prefix of the content, and the last report equals its length, so reports
  // count bytes actually on disk.
  const std::string kept = read_file(file);
  EXPECT_EQ(kept, server.content.substr(0, kept.size()));
  EXPECT_EQ(kept.size(), first.values.back());

  Reports second;
  // The resumed fetch reports from the kept size first and asks for exactly the missing tail.
  ASSERT_TRUE(downloader.fetch(grant_for(server.content), file, second.callback()));
  EXPECT_EQ(read_file(file), server.content);
  EXPECT_EQ(second.values.front(), kept.size());
  EXPECT_EQ(server.requests().back().header("range"), "bytes=" + std::to_string(kept.size()) + "-");
}

TEST(PackageDownloaderFetch, AStalledTransferFailsAfterTheReadTimeoutKeepingWhatArrived) {
  PackageServer server;
  server.content = random_bytes(400'000);
  // A 3 s pause at byte 300,000 against the 500 ms timeout passed below.
  server.change = [](const http::Request&, http::Response& response) {
    response.fault.stall_at = 300'000;
    response.fault.stall_for = 3s;
  };
  dunverra_testing::TempDir dir;
  const auto file = dir.path() / "p.part";
  Reports reports;
  const auto result = downloader_for(server.server.base_url(), {}, 500ms)
                          .fetch(grant_for(server.content), file, reports.callback());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::Network);
  // The failure keeps at most the 300,000 bytes sent before the pause, all of them a prefix of the
  // content.
  const std::string kept = read_file(file);
  EXPECT_LE(kept.size(), 300'000u);
  EXPECT_EQ(kept, server.content.substr(0, kept.size()));
}

TEST(PackageDownloaderFetch, StopsWhenTheCallbackSaysSoAndKeepsTheBytes) {
  PackageServer server;
  server.content = random_bytes(1'000'000);
  dunverra_testing::TempDir dir;
  const auto file = dir.path() / "p.part";
  const auto downloader = downloader_for(server.server.base_url());

  Reports at_once;
  // Stops at the very first report, 0, before any bytes are written.
  at_once.stop_at = 0;
  EXPECT_EQ(failure_of(downloader.fetch(grant_for(server.content), file, at_once.callback())),
            DownloadFailure::of(Kind::Stopped));
  EXPECT_THAT(at_once.values, ElementsAre(0u));
  EXPECT_EQ(read_file(file), "");

  Reports later;
  // The third report returns false; the file then holds exactly the bytes the last report counted,
  // because the fetch resumes from the empty file left above.
  later.stop_at = 2;
  EXPECT_EQ(failure_of(downloader.fetch(grant_for(server.content), file, later.callback())),
            DownloadFailure::of(Kind::Stopped));
  EXPECT_EQ(read_file(file).size(), later.values.back());
  EXPECT_EQ(read_file(file), server.content.substr(0, later.values.back()));
}

TEST(PackageDownloaderFetch, CredentialsAGrantNeedsAreSentOrTheFetchIsRefusedUnsent) {
  PackageServer server;
  dunverra_testing::TempDir dir;
  const auto file = dir.path() / "p.part";
  Reports reports;
  // A signed grant with no signer, and an account grant whose token source gives nullopt, both
  // fail NotAuthorized before any request reaches the server.
  EXPECT_EQ(
      failure_of(downloader_for(server.server.base_url())
                     .fetch(grant_for(server.content, false, true), file, reports.callback())),
      DownloadFailure::of(Kind::NotAuthorized));
  EXPECT_EQ(failure_of(
                downloader_for(server.server.base_url(), std::make_shared<FixedToken>(std::nullopt))
                    .fetch(grant_for(server.content, true), file, reports.callback())),
            DownloadFailure::of(Kind::NotAuthorized));
  EXPECT_TRUE(server.requests().empty());

  // With a token the account grant is fetched and carries it as a Bearer header.
  ASSERT_TRUE(downloader_for(server.server.base_url(), std::make_shared<FixedToken>("tok"))
                  .fetch(grant_for(server.content, true), file, reports.callback()));
  EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer tok");
}

TEST(ContentRange, ReadsThreeDecimalNumbers) {
  struct Case {
    std::string_view header;
    std::optional<ContentRange> range;
  };
  const Case cases[] = {
      {"bytes 0-0/1", ContentRange{0, 0, 1}},
      {"  bytes 1000-4999/5000 \t", ContentRange{1000, 4999, 5000}},
      {"bytes 0-18446744073709551615/18446744073709551615",
       ContentRange{0, UINT64_MAX, UINT64_MAX}},
      {"bytes */5000", std::nullopt},
      {"bytes=0-1/2", std::nullopt},
      {"bytes 0-/5000", std::nullopt},
      {"bytes 0-1/", std::nullopt},
      {"bytes +0-1/2", std::nullopt},
      {"bytes 0-1/18446744073709551616", std::nullopt},
      {"bytes  0-1/2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(content_range(c.header), c.range);
  }
}

TEST(DownloadFailure, MapsStatusesAndDisplaysItsTexts) {
  // 401 and 403 mean NotAuthorized; 408, 429 and the 5xx range are network failures.
  EXPECT_EQ(status_failure(401), DownloadFailure::of(Kind::NotAuthorized));
  EXPECT_EQ(status_failure(403), DownloadFailure::of(Kind::NotAuthorized));
  for (std::uint16_t s : {408, 429, 500, 599}) {
    EXPECT_EQ(status_failure(s), DownloadFailure::network("HTTP " + std::to_string(s)));
  }
  // Every other code, even 2xx, redirects and 600, is an invalid answer. status_failure maps 404
  // this way, yet the fetch table expects GrantExpired for 404, so fetch treats that status apart.
  for (std::uint16_t s : {200, 302, 404, 410, 600}) {
    EXPECT_EQ(status_failure(s), DownloadFailure::invalid("HTTP " + std::to_string(s)));
  }
  // A client error keeps its kind and text, and a status error gives the same failure as
  // status_failure does for 503.
  EXPECT_EQ(from_fetch(client::FetchError::status(503)), DownloadFailure::network("HTTP 503"));
  EXPECT_EQ(from_fetch(client::FetchError::network("reset")), DownloadFailure::network("reset"));
  EXPECT_EQ(from_fetch(client::FetchError::invalid("big")), DownloadFailure::invalid("big"));

  // message() is the kind's text, followed by ": " and the detail for kinds that carry one.
  EXPECT_EQ(DownloadFailure::network("x").message(), "network: x");
  EXPECT_EQ(DownloadFailure::of(Kind::NotAuthorized).message(), "not authorized");
  EXPECT_EQ(DownloadFailure::of(Kind::NotAvailable).message(), "not available");
  EXPECT_EQ(DownloadFailure::of(Kind::GrantExpired).message(), "grant no longer valid");
  EXPECT_EQ(DownloadFailure::invalid("y").message(), "invalid answer: y");
  EXPECT_EQ(DownloadFailure::local_file("z").message(), "local file: z");
  EXPECT_EQ(DownloadFailure::of(Kind::Stopped).message(), "stopped");
}

namespace standin = dunverra_standin::cloud;

// The ids and versions passed must be valid, since the try_from results are dereferenced directly.
public_api::DownloadRequest request_for(std::string product, std::string version) {
  return {*types::ProductId::try_from(std::move(product)),
          *types::Semver::try_from(std::move(version)), dunverra_core::target::Os::macos,
          dunverra_core::target::Arch::universal};
}

TEST(PackageDownloaderAuthorize, PostsTheRequestWithTheBearerAndReadsTheGrant) {
  standin::CloudStandin cloud;
  const std::string bytes = random_bytes(70'000);
  // The last field sets the account flag, which the grant answered to the customer must carry
  // along with the byte count.
  cloud.add_package({"halo-verb", "1.2.0", "macos", "universal", "Halo.pkg", bytes, true});
  const auto downloader = downloader_for(cloud.base_url(), std::make_shared<FixedToken>("tok"));
  const auto grant = downloader.authorize(request_for("halo-verb", "1.2.0"));
  ASSERT_TRUE(grant) << grant.error().message();
  EXPECT_EQ(grant->size_bytes, bytes.size());
  EXPECT_EQ(grant->account, true);

  // The last request seen is the authorize POST, whose JSON lists the fields in this order.
  const auto sent = cloud.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body,
            R"({"product_id":"halo-verb","version":"1.2.0","os":"macos","arch":"universal"})");
  // Only these three headers are compared, in the order sent; any others the transport adds are
  // ignored.
  std::vector<http::Header> ours;
  for (const auto& header : sent.headers) {
    if (header.first == "authorization" || header.first == "content-type" ||
        header.first == "accept") {
      ours.push_back(header);
    }
  }
  EXPECT_THAT(ours, ElementsAre(Pair("authorization", "Bearer tok"),
                                Pair("content-type", "application/json"),
                                Pair("accept", "application/json")));
  EXPECT_EQ(cloud.requests_to("/v1/health"), 0u);  // nothing is signed without a signer

  dunverra_testing::TempDir dir;
  Reports reports;
  // The grant from authorize then drives a real fetch of the same 70,000 bytes.
  ASSERT_TRUE(downloader.fetch(*grant, dir.path() / "halo.part", reports.callback()));
  EXPECT_EQ(read_file(dir.path() / "halo.part"), bytes);
}

TEST(PackageDownloaderAuthorize, TurnsEachRefusalIntoItsFailure) {
  standin::CloudStandin cloud;
  cloud.add_package({"halo-verb", "1.2.0", "macos", "universal", "Halo.pkg", "x", false});
  const auto downloader = downloader_for(cloud.base_url());
  struct Case {
    std::optional<http::Response> answer;
    DownloadFailure failure;
  };
  const Case cases[] = {
      {std::nullopt, DownloadFailure::of(Kind::NotAvailable)},  // no such release
      {standin::CloudStandin::error(403, "forbidden", "no"),
       DownloadFailure::of(Kind::NotAuthorized)},
      {standin::CloudStandin::error(429, "rate_limited", "later"),
       DownloadFailure::network("HTTP 429")},
      {standin::CloudStandin::error(503, "service_unavailable", "later"),
       DownloadFailure::network("HTTP 503")},
      {http::Response::json(200, "{}"), DownloadFailure::invalid("HTTP 200")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.message());
    // Each case overrides only the next authorize answer. The case without one asks for an unknown
    // product and gets NotAvailable.
    if (c.answer) cloud.replace_next("/v1/downloads/authorize", *c.answer);
    const auto request =
        c.answer ? request_for("halo-verb", "1.2.0") : request_for("other", "1.0.0");
    EXPECT_EQ(downloader.authorize(request), tl::unexpected(c.failure));
  }
  // Unlike the 200 above, which fails on status alone, this answer fails on its unreadable body
  // and only its kind is checked.
  cloud.replace_next("/v1/downloads/authorize",
                     http::Response::json(201, R"({"schema_version":2})"));
  const auto unreadable = downloader.authorize(request_for("halo-verb", "1.2.0"));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, Kind::InvalidAnswer);
}

TEST(PackageDownloaderSigning, SignsWithTheLearnedEnvironmentAndRefusesOtherKeys) {
  standin::CloudStandin cloud;
  cloud.add_package({"halo-verb", "1.2.0", "macos", "universal", "Halo.pkg", "x", false});
  signer::PrivateScalar key{};
  key[31] = 7;
  auto client = client::ApiClient::create(cloud.base_url());
  ASSERT_TRUE(client);
  // With the last flag false, create refuses the signer before any request.
  auto admin = signer::DeviceSigner::with_software_key("dev-1", key, false);
  EXPECT_EQ(
      PackageDownloader::create(*client, std::make_shared<signer::DeviceSigner>(std::move(*admin)))
          .error(),
      DownloadFailure::invalid("not a test-download key"));

  auto tester = signer::DeviceSigner::with_software_key("dev-1", key, true);
  auto downloader = PackageDownloader::create(
      *client, std::make_shared<signer::DeviceSigner>(std::move(*tester)));
  ASSERT_TRUE(downloader);
  // The first authorize learns the environment with one /v1/health call; the later signature call
  // makes no second one.
  ASSERT_TRUE(downloader->authorize(request_for("halo-verb", "1.2.0")));
  const auto signed_headers = downloader->signature("GET", "/v1/downloads/x", "");
  ASSERT_TRUE(signed_headers);
  EXPECT_EQ(signed_headers->size(), 5u);
  EXPECT_EQ(cloud.requests_to("/v1/health"), 1u);  // learned once

  const auto posted = cloud.requests().back();
  ASSERT_GE(posted.headers.size(), 5u);
  // An absent header reads as empty text.
  const auto find = [&](std::string_view name) { return posted.header(name).value_or(""); };
  EXPECT_EQ(find("x-dunverra-device"), "dev-1");
  EXPECT_EQ(find("x-dunverra-content-sha256"),
            dunverra_core::hash::sha256_bytes(posted.body).to_hex());
  // Signed under the environment the health call named.
  const signer::SigningFields fields{.environment = "local",
                                     .device = "dev-1",
                                     .time = find("x-dunverra-timestamp"),
                                     .nonce = find("x-dunverra-nonce"),
                                     .method = "POST",
                                     .path = "/v1/downloads/authorize",
                                     .query = "",
                                     .body_digest = find("x-dunverra-content-sha256"),
                                     .first_extra = "",
                                     .second_extra = ""};
  auto same_key = signer::DeviceSigner::with_software_key("dev-1", key, true);
  EXPECT_EQ(same_key->sign(fields), find("x-dunverra-signature"));
}

}  // namespace
}  // namespace dunverra_cloud::download
