#include "dunverra/standin/cloud.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "dunverra/core/hash.hpp"
#include "dunverra/core/time.hpp"
#include "dunverra/testing/fixtures.hpp"

namespace dunverra_standin::cloud {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kMediaPrefix = "/v1/media/";
constexpr std::string_view kDownloadsPrefix = "/v1/downloads/";

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

// Formats the current time plus the offset, truncated to whole seconds, as UTC text; authorize
// uses one hour ahead for expires_at.
std::string timestamp_in(std::chrono::seconds from_now) {
  const auto now = std::chrono::system_clock::now() + from_now;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  return dunverra_core::time::UtcTimestamp::from_unix_seconds(seconds.count()).text();
}

// Trickles a body at about `pace` bytes per second: a piece every 50 ms, or
// single bytes further apart for paces below 20 bytes per second.
void pace_body(http::Response& response, std::uint64_t pace) {
  if (pace == 0) return;
  constexpr std::chrono::milliseconds kStep{50};
  // For example, pace 1000 gives pieces of 50 bytes every 50 ms; pace 10 gives piece 0, so one
  // byte is sent every 1000/10 = 100 ms.
  const std::uint64_t piece = pace * kStep.count() / 1000;
  response.fault.trickle_bytes = std::max<std::uint64_t>(piece, 1);
  response.fault.trickle_delay =
      piece > 0 ? kStep : std::chrono::milliseconds(1000 / static_cast<std::int64_t>(pace));
}

// Builds 43 characters from a 64-symbol URL-safe alphabet; since 64 divides 2^64, the modulo adds
// no bias.
std::string random_grant_id() {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // Each thread seeds its own generator once, so concurrent authorize calls never share generator
  // state.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string id(43, 'A');
  for (char& c : id) c = kAlphabet[random() % kAlphabet.size()];
  return id;
}

}  // namespace

// The server calls handle for every request it receives, so `this` must outlive the server member
// it is captured into.
CloudStandin::CloudStandin(std::optional<http::TlsIdentity> tls, std::uint16_t port)
    : server_([this](const http::Request& request) { return handle(request); }, std::move(tls),
              port) {}

// Counts the requests the server has recorded whose path begins with the prefix, across all
// methods and answers.
std::size_t CloudStandin::requests_to(std::string_view path_prefix) const {
  std::size_t count = 0;
  for (const auto& request : server_.requests()) {
    if (starts_with(request.path(), path_prefix)) ++count;
  }
  return count;
}

void CloudStandin::set_snapshot(std::string body, std::optional<std::string> etag) {
  std::lock_guard lock(mutex_);
  // Without an explicit ETag, the quoted hex SHA-256 of the body is used, so an unchanged body
  // keeps the same ETag.
  snapshot_etag_ = etag.value_or("\"" + dunverra_core::hash::sha256_bytes(body).to_hex() + "\"");
  snapshot_body_ = std::move(body);
}

std::string CloudStandin::add_media(std::string bytes, std::string_view extension) {
  // The name is the content hash plus the extension, for example "<64 hex digits>.png", which
  // media later maps back to a MIME type.
  std::string name =
      dunverra_core::hash::sha256_bytes(bytes).to_hex() + "." + std::string(extension);
  put_media(name, std::move(bytes));
  return name;
}

void CloudStandin::put_media(std::string name, std::string bytes) {
  std::lock_guard lock(mutex_);
  media_[std::move(name)] = std::move(bytes);
}

void CloudStandin::set_library(std::string token, std::string body) {
  std::lock_guard lock(mutex_);
  libraries_[std::move(token)] = std::move(body);
}

std::string CloudStandin::add_package(Package package) {
  std::string digest = dunverra_core::hash::sha256_bytes(package.bytes).to_hex();
  const std::uint64_t size = package.bytes.size();
  std::lock_guard lock(mutex_);
  // An empty file path marks the package as served from its in-memory bytes; download relies on
  // this to choose its branch.
  packages_.push_back(Offered{std::move(package), {}, size, digest});
  return digest;
}

std::string CloudStandin::add_package_file(Package package, std::filesystem::path file,
                                           std::optional<std::string> sha256) {
  if (!sha256) {
    // The digest is computed only when the caller gives none, which reads the whole file once.
    const auto hashed = dunverra_core::hash::sha256_file(file);
    if (!hashed) {
      throw std::runtime_error("cannot read " + file.string() + ": " + hashed.error().message());
    }
    sha256 = hashed->to_hex();
  }
  std::string digest = std::move(*sha256);
  // The size is recorded now; download refuses to serve the file if it later reads a different
  // length.
  const std::uint64_t size = std::filesystem::file_size(file);
  std::lock_guard lock(mutex_);
  packages_.push_back(Offered{std::move(package), std::move(file), size, digest});
  return digest;
}

void CloudStandin::set_package_pace(std::uint64_t bytes_per_second) {
  std::lock_guard lock(mutex_);
  // Zero disables pacing, because pace_body returns early on zero.
  package_pace_ = bytes_per_second;
}

void CloudStandin::replace_next(std::string path_prefix, http::Response response,
                                std::size_t times) {
  std::lock_guard lock(mutex_);
  // A rule matches requests whose path starts with the prefix and is used `times` times; with
  // times 0 it is dropped on the next request without ever applying.
  rules_.push_back(Rule{std::move(path_prefix), std::move(response), nullptr, times});
}

void CloudStandin::tamper_next(std::string path_prefix, std::function<void(http::Response&)> tamper,
                               std::size_t times) {
  std::lock_guard lock(mutex_);
  rules_.push_back(Rule{std::move(path_prefix), std::nullopt, std::move(tamper), times});
}

http::Response CloudStandin::error(int status, std::string_view code, std::string_view message) {
  static std::atomic<std::uint64_t> counter{1};
  ordered_json detail;
  detail["code"] = code;
  detail["message"] = message;
  detail["request_id"] = "req-" + std::to_string(100000000 + counter++);
  ordered_json body;
  body["error"] = std::move(detail);
  return http::Response::json(status, body.dump());
}

http::Response CloudStandin::handle(const http::Request& request) {
  // The matching rule is copied out, so the replacement or tamper runs without the lock while the
  // stored rule may already be erased.
  std::optional<Rule> rule;
  {
    std::lock_guard lock(mutex_);
    // Rules are tried in the order they were added, and only the first live match is used for one
    // request.
    for (auto& candidate : rules_) {
      if (candidate.remaining > 0 && starts_with(request.path(), candidate.path_prefix)) {
        --candidate.remaining;
        rule = candidate;
        break;
      }
    }
    std::erase_if(rules_, [](const Rule& r) { return r.remaining == 0; });
  }
  // A replacement short-circuits routing entirely, so none of the endpoint's own checks or state
  // changes take place.
  if (rule && rule->replacement) return *rule->replacement;
  http::Response response = answer(request);
  // Tampering runs on the real answer, after answer has released the lock.
  if (rule && rule->tamper) rule->tamper(response);
  return response;
}

// Routes on an exact method plus path, or a path prefix for media and downloads; anything
// unmatched, including a wrong method, gets the 404 error.
http::Response CloudStandin::answer(const http::Request& request) {
  const std::string path = request.path();
  if (request.method == "GET" && path == "/v1/health") {
    ordered_json health;
    health["status"] = "ok";
    health["service"] = "dunverra-desktop-api";
    health["api_version"] = "v1";
    health["environment"] = "local";
    health["admin_api"] = "disabled";
    health["time"] = timestamp_in(std::chrono::seconds(0));
    return http::Response::json(200, health.dump());
  }
  if (request.method == "GET" && path == "/v1/catalog/snapshot") return snapshot(request);
  if (request.method == "GET" && starts_with(path, kMediaPrefix)) {
    return media(std::string_view(path).substr(kMediaPrefix.size()));
  }
  if (request.method == "GET" && path == "/v1/me/library") return library(request);
  if (request.method == "POST" && path == "/v1/downloads/authorize") return authorize(request);
  if (request.method == "GET" && starts_with(path, kDownloadsPrefix)) {
    return download(request, std::string_view(path).substr(kDownloadsPrefix.size()));
  }
  return error(404, "not_found", "no such endpoint");
}

http::Response CloudStandin::snapshot(const http::Request& request) {
  std::lock_guard lock(mutex_);
  if (!snapshot_body_) return error(503, "service_unavailable", "no catalog yet");
  // Only an exact match with the stored ETag gives 304; the 304 carries the ETag but no body.
  if (request.header("if-none-match") == snapshot_etag_) {
    http::Response response;
    response.status = 304;
    response.headers.emplace_back("etag", snapshot_etag_);
    return response;
  }
  http::Response response = http::Response::json(200, *snapshot_body_);
  response.headers.emplace_back("etag", snapshot_etag_);
  return response;
}

http::Response CloudStandin::media(std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto found = media_.find(name);
  if (found == media_.end()) return error(404, "not_found", "no such media");
  // Without a dot, rfind gives npos and npos + 1 wraps to 0, so the whole name is treated as the
  // extension and the type falls back to JPEG.
  const std::string_view extension = name.substr(name.rfind('.') + 1);
  const std::string type = extension == "png"    ? "image/png"
                           : extension == "webp" ? "image/webp"
                                                 : "image/jpeg";
  return http::Response::bytes(200, found->second, type);
}

std::optional<std::string> CloudStandin::bearer(const http::Request& request) const {
  constexpr std::string_view kScheme = "Bearer ";
  const auto value = request.header("authorization");
  // The scheme match is case-sensitive, and "Bearer " with nothing after it counts as no token.
  if (!value || !starts_with(*value, kScheme) || value->size() == kScheme.size()) {
    return std::nullopt;
  }
  return value->substr(kScheme.size());
}

http::Response CloudStandin::library(const http::Request& request) {
  const auto token = bearer(request);
  if (!token) return error(401, "unauthorized", "a bearer token is required");
  std::lock_guard lock(mutex_);
  auto found = libraries_.find(*token);
  // A token without its own entry falls back to the library stored under the empty token, which
  // load_fixtures fills from library.json.
  if (found == libraries_.end()) found = libraries_.find("");
  if (found == libraries_.end()) return error(401, "unauthorized", "unknown token");
  return http::Response::json(200, found->second);
}

http::Response CloudStandin::authorize(const http::Request& request) {
  const auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded() || !body.is_object()) return error(400, "invalid_json", "not JSON");
  // Missing or non-string fields read as empty text, so they can only match a package whose field
  // is also empty.
  const auto text = [&](const char* key) { return body.value(key, std::string()); };
  const auto token = bearer(request);
  std::lock_guard lock(mutex_);
  // The first package added that matches product, version, OS and architecture is used; later
  // duplicates are never offered.
  for (std::size_t i = 0; i < packages_.size(); ++i) {
    const Package& package = packages_[i].package;
    if (package.product_id != text("product_id") || package.version != text("version") ||
        package.os != text("os") || package.arch != text("arch")) {
      continue;
    }
    // Packages marked account need a bearer; free ones issue a grant with whatever token was sent,
    // possibly none.
    if (package.account && !token) return error(401, "unauthorized", "sign in first");
    std::string grant_id = random_grant_id();
    // The grant stores the package index, not a reference, since packages_ may grow and reallocate
    // later.
    grants_[grant_id] = Grant{i, token};
    ordered_json grant;
    grant["schema_version"] = 1;
    grant["grant"] = grant_id;
    grant["expires_at"] = timestamp_in(std::chrono::hours(1));
    grant["max_requests"] = 100;
    grant["signed"] = false;
    grant["account"] = package.account;
    grant["file_name"] = package.file_name;
    grant["size_bytes"] = packages_[i].size;
    grant["sha256"] = packages_[i].sha256;
    return http::Response::json(201, grant.dump());
  }
  return error(404, "not_found", "no such release");
}

http::Response CloudStandin::download(const http::Request& request, std::string_view grant_id) {
  const auto token = bearer(request);
  std::unique_lock lock(mutex_);
  const auto found = grants_.find(grant_id);
  if (found == grants_.end()) return error(404, "not_found", "no such grant");
  const Offered& offered = packages_[found->second.package];
  // For account packages the download must carry the same bearer that authorized the grant.
  if (offered.package.account && token != found->second.token) {
    return error(401, "unauthorized", "this grant belongs to another bearer");
  }
  const std::string etag = "\"" + offered.sha256 + "\"";
  const std::uint64_t pace = package_pace_;
  http::Response response;
  if (offered.file.empty()) {
    response = http::ranged(request, offered.package.bytes, etag);
  } else {
    // A large file is read without holding the lock.
    const std::filesystem::path file = offered.file;
    // The path and size are copied before unlocking because `offered` points into packages_, which
    // another thread may reallocate once the lock is released.
    const std::uint64_t size = offered.size;
    lock.unlock();
    const std::string bytes = dunverra_testing::read_file(file);
    if (bytes.size() != size) return error(500, "internal", "the package file changed");
    response = http::ranged(request, bytes, etag);
  }
  // Pacing uses the value read under the lock, so a concurrent set_package_pace affects only later
  // downloads.
  pace_body(response, pace);
  return response;
}

void load_fixtures(CloudStandin& standin, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  using dunverra_testing::read_file;
  // Each fixture is optional; an absent file leaves that part of the state unset.
  if (fs::exists(dir / "snapshot.json")) standin.set_snapshot(read_file(dir / "snapshot.json"));
  if (fs::is_directory(dir / "media")) {
    for (const auto& entry : fs::directory_iterator(dir / "media")) {
      // Each media file is served under its own file name, so names must already be the media keys
      // the snapshot refers to.
      standin.put_media(entry.path().filename().string(), read_file(entry.path()));
    }
  }
  if (fs::exists(dir / "library.json")) standin.set_library("", read_file(dir / "library.json"));
  if (fs::exists(dir / "packages.json")) {
    // Unlike authorize, this parse throws on malformed JSON, and item.at throws on any missing
    // field.
    const auto list = nlohmann::json::parse(read_file(dir / "packages.json"));
    for (const auto& item : list) {
      std::optional<std::string> sha256;
      if (item.contains("sha256")) sha256 = item.at("sha256").get<std::string>();
      // Packages from the list are served from their files, with empty in-memory bytes; account
      // defaults to true, and path is taken relative to the fixtures folder.
      standin.add_package_file(
          {item.at("product_id"), item.at("version"), item.at("os"), item.at("arch"),
           item.at("file_name"), std::string(), item.value("account", true)},
          dir / item.at("path").get<std::string>(), std::move(sha256));
    }
  }
}

}  // namespace dunverra_standin::cloud
