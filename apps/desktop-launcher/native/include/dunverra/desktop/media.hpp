// The "dnvmedia" scheme: product images from the media store, verified
// against their names, each request answered on a thread of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dunverra/cloud/cache.hpp"
#include "dunverra/desktop/app.hpp"
#include "dunverra/desktop/http.hpp"

namespace dunverra_desktop_launcher::media {

// 404, no header, an empty body: the answer to every failure.
HttpResponse not_found();

// The answer for a request path, on the calling thread (it may fetch).
HttpResponse answer(const dunverra_cloud::cache::MediaStore& store, std::string_view path);

// The scheme handler: looks up the store, then answers `path` on a new thread.
void handle(AppHandle& app, std::string path, std::function<void(HttpResponse)> respond);

}  // namespace dunverra_desktop_launcher::media
