/*
 * Tests the dnvmedia scheme: answer maps a request path to a response from a MediaStore that
 * fetches from the cloud API and keeps a disk cache, handle runs that for an app's registered
 * store away from the caller's thread, and uri_path reduces a URI to the path they read. A name is
 * the SHA-256 hex of its bytes plus an extension, and bytes that do not match their name are
 * refused.
 */
#include "dunverra/desktop/media.hpp"

#include <gtest/gtest.h>

#include <future>

#include "dunverra/cloud/client.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/testing/http_server.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_desktop_launcher::media {
namespace {

namespace http = dunverra_testing::http_server;
using dunverra_cloud::cache::MediaStore;

const std::string kPicture = "\x89PNG picture bytes";
// Builds a name as the store expects it: the hex SHA-256 of the bytes, a dot and the extension.
std::string key_of(const std::string& bytes, std::string_view extension) {
  return dunverra_core::hash::sha256_bytes(bytes).to_hex() + "." + std::string(extension);
}

// The only success shape: status 200, exactly three headers, and an immutable cache of 31536000 s,
// 365 days, as a name fixes its bytes.
HttpResponse ok(std::string type, std::string body) {
  return HttpResponse{200,
                      {{"content-type", std::move(type)},
                       {"x-content-type-options", "nosniff"},
                       {"cache-control", "max-age=31536000, immutable"}},
                      std::move(body)};
}

// A cloud API that serves one picture, and a second name whose bytes do not
// match it.
struct Cloud {
  // The server's handler reads key and wrong, and store needs dir and server, so they are declared
  // first; members are built in declaration order.
  const std::string key = key_of(kPicture, "png");
  const std::string wrong = key_of("other bytes", "webp");
  http::Server server{[this](const http::Request& request) {
    if (request.path() == "/v1/media/" + key)
      return http::Response::bytes(200, kPicture, "image/png");
    if (request.path() == "/v1/media/" + wrong)
      return http::Response::bytes(200, kPicture, "image/webp");
    return http::Response::json(404, R"({"error":{"code":"not_found","message":"no"}})");
  }};
  dunverra_testing::TempDir dir;
  MediaStore store{dir.path(), *dunverra_cloud::client::ApiClient::create(server.base_url())};
};

TEST(MediaScheme, ServesAVerifiedImageWithExactlyThreeHeadersAndThenFromTheCache) {
  Cloud cloud;
  EXPECT_EQ(answer(cloud.store, "/media/" + cloud.key), ok("image/png", kPicture));
  EXPECT_EQ(answer(cloud.store, "/media/" + cloud.key), ok("image/png", kPicture));
  EXPECT_EQ(cloud.server.requests().size(), 1u);  // the second came from the disk cache
  EXPECT_EQ(answer(cloud.store, uri_path("dnvmedia://anyhost/media/" + cloud.key + "?v=2#x")),
            ok("image/png", kPicture));
}

TEST(MediaScheme, EverythingElseIsNotFoundWithNoHeaderAndNoBody) {
  Cloud cloud;
  const std::string upper = [&] {
    std::string text = cloud.key;
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper-cases the whole name, then keeps its 64 hex digits and adds back a lower-case .png, so
    // only the digest's case differs.
    return text.substr(0, 64) + ".png";
  }();
  const std::string paths[] = {
      "/media/",
      "/media",
      "/medi",
      "",
      "/MEDIA/" + cloud.key,
      "/images/" + cloud.key,
      "media/" + cloud.key,
      "//media/" + cloud.key,
      "/media/" + upper,
      "/media/" + cloud.key.substr(0, 64) + ".gif",
      "/media/%61" + cloud.key.substr(1),
      "/media/../media/" + cloud.key,
      "/media/./" + cloud.key,
      "/media/" + cloud.key + "/",
      "/media/" + key_of("never served", "jpg"),  // valid, not cached, not in the cloud
      "/media/" + cloud.wrong,                    // the cloud's bytes do not match the name
  };
  for (const std::string& path : paths) {
    // Every refusal is the same bare 404, whether the path is malformed, escaped, dot-segmented,
    // unknown or mismatched.
    EXPECT_EQ(answer(cloud.store, path), (HttpResponse{404, {}, {}})) << path;
  }
  // The mismatching bytes were not kept under the wrong name, so the cache cannot serve them
  // later.
  EXPECT_FALSE(std::filesystem::exists(cloud.dir.path() / "media" / cloud.wrong));
}

TEST(MediaScheme, TheHandlerAnswersOnAThreadOfItsOwnAndWithoutAStoreAtOnce) {
  AppHandle app;
  std::promise<HttpResponse> missing;
  handle(app, "/media/x", [&](HttpResponse response) { missing.set_value(std::move(response)); });
  // With no MediaStore registered the responder gets not_found.
  EXPECT_EQ(missing.get_future().get(), not_found());

  Cloud cloud;
  app.state().manage(std::make_shared<MediaStore>(cloud.store));
  std::promise<std::pair<HttpResponse, std::thread::id>> served;
  handle(app, "/media/" + cloud.key, [&](HttpResponse response) {
    served.set_value({std::move(response), std::this_thread::get_id()});
  });
  auto [response, thread] = served.get_future().get();
  EXPECT_EQ(response, ok("image/png", kPicture));
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(UriPath, TakesThePathAsWrittenWithoutQueryOrFragment) {
  const std::pair<std::string, std::string> cases[] = {
      {"dnvmedia://localhost/media/a.png", "/media/a.png"},
      {"dnvmedia://other/media/a.png?x=1", "/media/a.png"},
      {"dnvmedia://localhost/media/%2e%2e/a#f", "/media/%2e%2e/a"},
      {"dnvmedia://localhost", "/"},
      {"dnvmedia://localhost?x", "/"},
      {"/plain/path?q", "/plain/path"},
  };
  // The host is ignored, query and fragment are cut, escapes stay as written, no path gives /, and
  // text with no scheme is read as a path.
  for (const auto& [uri, path] : cases) EXPECT_EQ(uri_path(uri), path) << uri;
}

}  // namespace
}  // namespace dunverra_desktop_launcher::media
