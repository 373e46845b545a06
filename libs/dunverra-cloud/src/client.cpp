/*
 * Wraps HTTP access to the cloud API. check_base accepts only a bare https origin, or http on a
 * loopback host, and make_api_client pairs that origin with a transport. ApiClient::open checks
 * the method and headers, starts a transfer and returns its status and headers, leaving the body
 * to stream through BodyReader. send, health, snapshot and media build on open and read bodies
 * through read_limited, which enforces a byte limit on both the declared length and the bytes
 * actually read. Failed statuses become FetchError values, with the server's error body attached
 * when it can be read and parsed.
 */
#include "dunverra/cloud/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "dunverra/core/ascii.hpp"
#include "dunverra/core/manifest/json.hpp"
#include "transport.hpp"
#include "url.hpp"

namespace dunverra_cloud::client {
namespace {

// Bodies up to this size get the fixed kRequestTimeout; larger ones get a timeout from the chunk
// count in request_timeout.
constexpr std::size_t kLargeBody = 1048576;
constexpr std::size_t kSecondsPerChunk = 262144;
constexpr std::uint64_t kTimeoutAddend = 60;
constexpr std::chrono::seconds kRequestTimeout{30};

using dunverra_core::ascii::iequals;

// A method name is an HTTP token.
// A method or a header name.
bool is_token(std::string_view text) {
  // Letters, digits and these symbols are the only characters allowed; empty text is refused.
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return dunverra_core::ascii::is_alnum(c) || kSymbols.find(c) != kSymbols.npos;
  });
}

// No control character but a tab: a line break in a value would add request
// headers of its own (an entity tag from a file, say).
bool is_header_value(std::string_view text) {
  // Rejects control bytes below 0x20 other than tab, and DEL; bytes above 0x7F pass.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7F; });
}

// The name of the first header that cannot be sent as it is.
std::optional<std::string_view> first_bad_header(const Headers& headers) {
  // The name is returned whether the name itself or its value is the problem.
  for (const auto& [name, value] : headers) {
    if (!is_token(name) || !is_header_value(value)) return name;
  }
  return std::nullopt;
}

bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

std::string too_large(std::uint64_t limit) {
  return "body larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

std::string ClientError::message() const {
  switch (kind) {
    case Kind::InsecureBase:
      return "the API address must be https, or http on the loopback interface: " + text;
    case Kind::Build:
      return "cannot build the HTTP client: " + text;
  }
  // Reached only for a kind outside the listed enumerators.
  return text;
}

std::string FetchError::display() const {
  if (const auto* network = std::get_if<Network>(&value)) return network->text;
  if (const auto* invalid = std::get_if<Invalid>(&value)) return invalid->text;
  const auto& failure = std::get<Status>(value);
  // With a parsed error body, the text gains its code and message in brackets.
  std::string text = "status " + std::to_string(failure.status);
  if (failure.body) {
    text += " (" + std::string(dunverra_core::to_text(failure.body->error.code)) + ": " +
            failure.body->error.message + ")";
  }
  return text;
}

tl::expected<CheckedBase, ClientError> check_base(std::string_view base) {
  const auto refused = [&] {
    return tl::unexpected(ClientError{ClientError::Kind::InsecureBase, std::string(base)});
  };
  // Trailing slashes are stripped first, so a base ending in one or more slashes yields the same
  // origin as one without.
  std::string_view origin = base;
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  // An origin has neither a query nor a fragment, not even an empty one.
  if (origin.find_first_of("?#") != std::string_view::npos) return refused();

  const auto url = url::parse(std::string(origin));
  if (!url) return refused();
  const auto scheme = url::part(url->get(), CURLUPART_SCHEME);
  auto host = url::part(url->get(), CURLUPART_HOST).value_or("");
  // The host is lowercased so that the loopback names match in any letter case.
  std::transform(host.begin(), host.end(), host.begin(), dunverra_core::ascii::to_lower);
  const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
  const bool scheme_ok = scheme == "https" || (scheme == "http" && loopback);
  // Anything past the origin is refused: a path other than "/", a user name, a password or an
  // empty host.
  const bool bare_origin = url::part(url->get(), CURLUPART_PATH).value_or("/") == "/" &&
                           !url::part(url->get(), CURLUPART_USER) &&
                           !url::part(url->get(), CURLUPART_PASSWORD) && !host.empty();
  if (!scheme_ok || !bare_origin) return refused();
  // The origin kept has no trailing slash, so request paths that start with "/" can be appended
  // directly.
  return CheckedBase{std::string(origin), loopback};
}

std::chrono::seconds request_timeout(std::size_t body_length) {
  if (body_length <= kLargeBody) return kRequestTimeout;
  // One second per started 256 KiB chunk plus kTimeoutAddend: a 2 MiB body gives 8 chunks and 68
  // seconds.
  const std::uint64_t chunks = (body_length + kSecondsPerChunk - 1) / kSecondsPerChunk;
  return std::chrono::seconds(chunks + kTimeoutAddend);
}

BodyReader::BodyReader(std::unique_ptr<detail::Transfer> transfer)
    : transfer_(std::move(transfer)) {}
BodyReader::BodyReader(BodyReader&&) noexcept = default;
BodyReader& BodyReader::operator=(BodyReader&&) noexcept = default;
BodyReader::~BodyReader() = default;

tl::expected<std::size_t, std::string> BodyReader::read(std::span<std::uint8_t> buffer) {
  // A reader with no transfer acts as an empty body and reports its end at once.
  if (!transfer_) return 0;
  return transfer_->read(buffer);
}

std::optional<std::uint64_t> BodyReader::content_length() const {
  return transfer_ ? transfer_->content_length() : std::nullopt;
}

std::optional<std::string> StreamResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Names are matched without regard to case; the first of repeated headers wins.
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

ApiClient::ApiClient(std::string base, std::shared_ptr<detail::HttpClient> http)
    : base_(std::move(base)), http_(std::move(http)) {}

tl::expected<ApiClient, ClientError> ApiClient::create(std::string_view base) {
  return detail::make_api_client(base, detail::TransportSettings{});
}

tl::expected<ApiClient, ClientError> detail::make_api_client(std::string_view base,
                                                             TransportSettings settings) {
  auto checked = check_base(base);
  if (!checked) return tl::unexpected(checked.error());
  // The loopback flag from check_base is passed to HttpClient::create along with the settings.
  auto http = HttpClient::create(checked->loopback, std::move(settings));
  if (!http) return tl::unexpected(ClientError{ClientError::Kind::Build, http.error()});
  return ApiClient(std::move(checked->origin), std::move(*http));
}

tl::expected<StreamResponse, FetchError> ApiClient::get(std::string_view path,
                                                        const Headers& headers) const {
  return open("GET", path, headers, std::nullopt);
}

tl::expected<StreamResponse, FetchError> ApiClient::open(std::string_view method,
                                                         std::string_view path,
                                                         const Headers& headers,
                                                         std::optional<std::string> body) const {
  // Method and headers are checked before any transfer starts, so a malformed request never
  // reaches the network.
  if (!is_token(method)) {
    return tl::unexpected(FetchError::invalid("invalid HTTP method: " + std::string(method)));
  }
  if (const auto bad = first_bad_header(headers)) {
    return tl::unexpected(FetchError::invalid(
        "invalid HTTP header: " +
        dunverra_core::manifest::json::compact(nlohmann::json(std::string(*bad)))));
  }
  auto transfer = http_->start(detail::TransferRequest{
      std::string(method), base_ + std::string(path), &headers, std::move(body)});
  if (!transfer) return tl::unexpected(FetchError::network(std::move(transfer.error())));
  // Status and headers are taken once start returns; the body stays in the transfer for BodyReader
  // to stream.
  const std::uint16_t status = (*transfer)->status();
  Headers answer_headers = (*transfer)->take_headers();
  return StreamResponse{status, std::move(answer_headers), BodyReader(std::move(*transfer))};
}

tl::expected<RawResponse, FetchError> ApiClient::send(std::string_view method,
                                                      std::string_view path, const Headers& headers,
                                                      std::optional<std::string> body,
                                                      std::uint64_t limit) const {
  auto answer = open(method, path, headers, std::move(body));
  if (!answer) return tl::unexpected(std::move(answer.error()));
  // The body is read up to limit whatever the status, so the caller gets the status together with
  // the full body.
  auto bytes = read_limited(answer->body, limit);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return RawResponse{answer->status, std::move(answer->headers), std::move(*bytes)};
}

tl::expected<public_api::Health, FetchError> ApiClient::health() const {
  auto answer = get("/v1/health", {{"accept", "application/json"}});
  if (!answer) return tl::unexpected(std::move(answer.error()));
  // Any non-2xx status becomes a FetchError that carries the server's error body when it parses.
  if (!is_success(answer->status)) return tl::unexpected(server_error(std::move(*answer)));
  auto bytes = read_limited(answer->body, kHealthLimit);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  auto health = public_api::read_health(*bytes);
  if (!health) return tl::unexpected(FetchError::invalid(health.error().display()));
  return std::move(*health);
}

tl::expected<SnapshotFetch, FetchError> ApiClient::snapshot(std::optional<std::string> etag) const {
  Headers headers = {{"accept", "application/json"}};
  // A known entity tag lets the server answer 304 instead of sending the snapshot again.
  if (etag) headers.emplace_back("if-none-match", std::move(*etag));
  auto answer = get("/v1/catalog/snapshot", headers);
  if (!answer) return tl::unexpected(std::move(answer.error()));
  if (answer->status == 304) return NotModified{};
  // Only 200 carries a snapshot; other statuses, other 2xx ones included, become a server error.
  if (answer->status != 200) return tl::unexpected(server_error(std::move(*answer)));
  auto answer_etag = answer->header("etag");
  auto bytes = read_limited(answer->body, kSnapshotLimit);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  auto snapshot = public_api::read_snapshot(*bytes);
  if (!snapshot) return tl::unexpected(FetchError::invalid(snapshot.error().display()));
  return Fetched{std::move(answer_etag),
                 std::make_unique<public_api::Snapshot>(std::move(*snapshot))};
}

tl::expected<std::string, FetchError> ApiClient::media(std::string_view name) const {
  auto answer = get("/v1/media/" + std::string(name), {});
  if (!answer) return tl::unexpected(std::move(answer.error()));
  if (!is_success(answer->status)) return tl::unexpected(server_error(std::move(*answer)));
  return read_limited(answer->body, kMediaLimit);
}

tl::expected<std::string, FetchError> read_limited(BodyReader& body, std::uint64_t limit) {
  // A declared length over the limit is refused before any byte is read.
  if (const auto declared = body.content_length(); declared && *declared > limit) {
    return tl::unexpected(FetchError::invalid(too_large(limit)));
  }
  // One byte past the limit is read so that an over-long body can be told apart from one exactly
  // at the limit; UINT64_MAX is kept as is so the sum cannot wrap to 0.
  const std::uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
  std::string bytes;
  std::vector<std::uint8_t> chunk(64 * 1024);
  while (bytes.size() < most) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), most - bytes.size()));
    auto n = body.read(std::span(chunk.data(), want));
    if (!n) return tl::unexpected(FetchError::network(std::move(n.error())));
    // A read of zero bytes marks the end of the body.
    if (*n == 0) break;
    bytes.append(reinterpret_cast<const char*>(chunk.data()), *n);
  }
  // With limit 10, reading stops at 11 bytes and the body is refused, while a body of exactly 10
  // bytes passes.
  if (bytes.size() > limit) return tl::unexpected(FetchError::invalid(too_large(limit)));
  return bytes;
}

FetchError server_error(StreamResponse answer) {
  std::shared_ptr<const public_api::ErrorBody> body;
  // An error body that is too large, cannot be read or does not parse is dropped, and the status
  // alone is still returned.
  if (auto bytes = read_limited(answer.body, kErrorBodyLimit)) {
    if (auto parsed = public_api::read_error_body(*bytes)) {
      body = std::make_shared<const public_api::ErrorBody>(std::move(*parsed));
    }
  }
  return FetchError::status(answer.status, std::move(body));
}

}  // namespace dunverra_cloud::client
