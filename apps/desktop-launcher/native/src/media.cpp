/*
 * Serves cached media to the window's custom scheme. handle finds the MediaStore registered in the
 * app state and answers on a detached thread, and answer maps a "/media/<key>" path to the stored
 * bytes or to a 404.
 */
#include "dunverra/desktop/media.hpp"

#include <memory>

#include "dunverra/desktop/runtime.hpp"

namespace dunverra_desktop_launcher::media {
namespace {

constexpr std::string_view kPrefix = "/media/";

}  // namespace

HttpResponse not_found() {
  return HttpResponse{404, {}, {}};
}

HttpResponse answer(const dunverra_cloud::cache::MediaStore& store, std::string_view path) {
  if (!path.starts_with(kPrefix)) return not_found();
  auto media = store.get(path.substr(kPrefix.size()));
  if (!media) return not_found();
  // Entries are served as never changing, cached for a year, with nosniff enforcing the stored
  // type. Example: "/media/a.png" looks up "a.png", while "/a.png" gets a 404.
  return HttpResponse{200,
                      {{"content-type", std::string(media->content_type)},
                       {"x-content-type-options", "nosniff"},
                       {"cache-control", "max-age=31536000, immutable"}},
                      std::move(media->bytes)};
}

void handle(AppHandle& app, std::string path, std::function<void(HttpResponse)> respond) {
  const auto store = app.state().try_get<dunverra_cloud::cache::MediaStore>();
  if (store == nullptr) return respond(not_found());
  // A copy shares the store's client; the main thread never waits for a file or the network.
  spawn_detached([store = *store, path = std::move(path), respond = std::move(respond)]() {
    respond(answer(store, path));
  });
}

}  // namespace dunverra_desktop_launcher::media
