// The "dnvmedia" scheme on arbitrary addresses: the path the window takes
// from the address, then the media answer over a cache folder of its own and
// a stand-in cloud that records what it is asked. Only a name of exactly 64
// lower-case hexadecimal digits, a point and "webp", "png" or "jpg" is ever
// asked of the cloud or stored in the cache folder; an image is served only
// when its bytes hash to its name, with the three headers; everything else is
// the bare 404.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dunverra/cloud/cache.hpp"
#include "dunverra/cloud/client.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/desktop/http.hpp"
#include "dunverra/desktop/media.hpp"
#include "dunverra/testing/http_server.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = dunverra_testing::http_server;
using dunverra_desktop_launcher::HttpResponse;

void require(bool condition) {
  if (!condition) std::abort();
}

// The cloud answers every media request with these bytes, so only the names
// that carry their digest can be served.
const std::string kPicture = "\x89PNG the one picture of the stand-in cloud";

std::string digest_hex(std::string_view bytes) {
  return dunverra_core::hash::sha256_bytes(bytes).to_hex();
}

// The content type a served name must carry; nothing for a name that must
// never reach the cloud or the cache folder.
std::optional<std::string_view> accepted_type(std::string_view name) {
  if (name.size() < 66 || name[64] != '.') return std::nullopt;
  for (const char c : name.substr(0, 64)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  const std::string_view extension = name.substr(65);
  if (extension == "webp") return "image/webp";
  if (extension == "png") return "image/png";
  if (extension == "jpg") return "image/jpeg";
  return std::nullopt;
}

class World {
 public:
  World() : store_(dir_.path(), *dunverra_cloud::client::ApiClient::create(cloud_.base_url())) {}

  const dunverra_cloud::cache::MediaStore& store() const { return store_; }
  const fs::path& cache_dir() const { return dir_.path(); }

  // The request targets the cloud saw since the last call.
  std::vector<std::string> take_asked() {
    std::lock_guard lock(mutex_);
    return std::exchange(asked_, {});
  }

 private:
  http::Response serve(const http::Request& request) {
    std::lock_guard lock(mutex_);
    asked_.push_back(request.target);
    return http::Response::bytes(200, kPicture, "application/octet-stream");
  }

  dunverra_testing::TempDir dir_{"dunverra-media-fuzz"};
  std::mutex mutex_;
  std::vector<std::string> asked_;  // guarded by mutex_
  http::Server cloud_{[this](const http::Request& request) { return serve(request); }};
  dunverra_cloud::cache::MediaStore store_;
};

World& world() {
  static World instance;
  return instance;
}

// Every file of the cache folder is an accepted name in its media folder and
// holds bytes that hash to it: no other name, no left-over temporary file.
void check_cache_folder(const fs::path& cache_dir) {
  for (const auto& entry : fs::recursive_directory_iterator(cache_dir)) {
    if (entry.path() == cache_dir / "media") continue;
    require(entry.path().parent_path() == cache_dir / "media" && entry.is_regular_file());
    const std::string name = entry.path().filename().string();
    require(accepted_type(name).has_value());
    require(name.substr(0, 64) == digest_hex(kPicture));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  const std::string path = dunverra_desktop_launcher::uri_path(uri);
  require(!path.empty() && path.find_first_of("?#") == std::string::npos);
  require(path == "/" || uri.find(path) != std::string_view::npos);

  World& w = world();
  const HttpResponse response = dunverra_desktop_launcher::media::answer(w.store(), path);
  const std::vector<std::string> asked = w.take_asked();

  const std::string_view prefix = "/media/";
  const std::string name = path.starts_with(prefix) ? path.substr(prefix.size()) : std::string();
  const auto type = accepted_type(name);
  if (!type) {
    require(response == dunverra_desktop_launcher::media::not_found());
    require(asked.empty());
  } else {
    // A miss asks the cloud once, for exactly this name.
    require(asked.empty() || asked == std::vector<std::string>{"/v1/media/" + name});
    if (response.status == 200) {
      require(name.substr(0, 64) == digest_hex(response.body));
      require(response.headers == (std::vector<std::pair<std::string, std::string>>{
                                      {"content-type", std::string(*type)},
                                      {"x-content-type-options", "nosniff"},
                                      {"cache-control", "max-age=31536000, immutable"}}));
    } else {
      require(response == dunverra_desktop_launcher::media::not_found());
    }
  }
  check_cache_folder(w.cache_dir());
  return 0;
}
