// A stand-in of the cloud API on 127.0.0.1, for tests and for a local run of
// the launcher: catalog snapshots with entity tags, media, the account's
// library, download grants and ranged package downloads, all from data set
// here. Any answer can be replaced or tampered with for the next requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dunverra/testing/http_server.hpp"

namespace dunverra_standin::cloud {

namespace http = dunverra_testing::http_server;

// A package the stand-in grants downloads of.
struct Package {
  std::string product_id;
  std::string version;
  std::string os;    // "macos" or "windows"
  std::string arch;  // "x64", "arm64" or "universal"
  std::string file_name;
  std::string bytes;
  bool account = true;  // the grant and the file need the customer's bearer token
};

class CloudStandin {
 public:
  explicit CloudStandin(std::optional<http::TlsIdentity> tls = std::nullopt,
                        std::uint16_t port = 0);

  std::string base_url() const { return server_.base_url(); }
  std::vector<http::Request> requests() const { return server_.requests(); }
  std::size_t requests_to(std::string_view path_prefix) const;

  // The snapshot body; its entity tag is the quoted SHA-256 of the body
  // unless given. Without a snapshot the endpoint answers 503.
  void set_snapshot(std::string body, std::optional<std::string> etag = std::nullopt);
  // Stores an image under its media key (SHA-256 hex, ".", extension) and returns the key.
  std::string add_media(std::string bytes, std::string_view extension);
  // Serves `bytes` under any name, matching or not.
  void put_media(std::string name, std::string bytes);
  // The library answered to "authorization: Bearer <token>"; an empty token
  // serves every bearer token.
  void set_library(std::string token, std::string body);
  // Offers a package; the SHA-256 hex of its bytes comes back.
  std::string add_package(Package package);
  // Offers a package whose bytes are those of `file` (`package.bytes` is not
  // used), read at each download so that large packages are not all held in
  // memory. The file is hashed unless its `sha256` hex is given. Throws when
  // the file cannot be read.
  std::string add_package_file(Package package, std::filesystem::path file,
                               std::optional<std::string> sha256 = std::nullopt);
  // Package bodies go out at about this many bytes per second, as from a
  // distant server; 0 (the default) sends them as fast as the client reads.
  void set_package_pace(std::uint64_t bytes_per_second);

  // The next `times` requests whose path begins with `path_prefix` get
  // `response` instead of the usual answer...
  void replace_next(std::string path_prefix, http::Response response, std::size_t times = 1);
  // ...or the usual answer changed by `tamper` (a fault, a wrong header).
  void tamper_next(std::string path_prefix, std::function<void(http::Response&)> tamper,
                   std::size_t times = 1);

  // The cloud's error body with that code and message.
  static http::Response error(int status, std::string_view code, std::string_view message);

 private:
  struct Rule {
    std::string path_prefix;
    std::optional<http::Response> replacement;
    std::function<void(http::Response&)> tamper;
    std::size_t remaining;
  };
  // A package with the size and SHA-256 hex of its bytes, taken once when
  // added: grants and every (ranged) download answer need them.
  struct Offered {
    Package package;
    std::filesystem::path file;  // empty: the package's bytes
    std::uint64_t size = 0;
    std::string sha256;
  };
  struct Grant {
    std::size_t package;
    std::optional<std::string> token;  // the bearer that asked for it
  };

  http::Response handle(const http::Request& request);
  http::Response answer(const http::Request& request);
  http::Response snapshot(const http::Request& request);
  http::Response media(std::string_view name);
  http::Response library(const http::Request& request);
  http::Response authorize(const http::Request& request);
  http::Response download(const http::Request& request, std::string_view grant_id);
  std::optional<std::string> bearer(const http::Request& request) const;

  mutable std::mutex mutex_;  // guards the data below; never held while sending
  std::optional<std::string> snapshot_body_;
  std::string snapshot_etag_;
  std::map<std::string, std::string, std::less<>> media_;
  std::map<std::string, std::string, std::less<>> libraries_;
  std::vector<Offered> packages_;
  std::map<std::string, Grant, std::less<>> grants_;
  std::vector<Rule> rules_;
  std::uint64_t package_pace_ = 0;  // bytes per second; 0 is unpaced

  http::Server server_;  // last: it stops before the data goes away
};

// Serves what a fixtures folder holds: "snapshot.json", a "media" folder of
// images named by their media keys, "library.json" (served to every bearer
// token) and "packages.json", a list of {product_id, version, os, arch,
// file_name, path, account, sha256} whose paths are relative to `dir`: the
// packages are served from their files, which are hashed when the list gives
// no sha256. Missing parts are left as they were.
void load_fixtures(CloudStandin& standin, const std::filesystem::path& dir);

}  // namespace dunverra_standin::cloud
