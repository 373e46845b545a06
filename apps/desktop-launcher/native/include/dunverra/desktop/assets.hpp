// The front end's built files, embedded Brotli-compressed at build time, and
// the answers of the scheme that serves them to the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dunverra/desktop/http.hpp"

namespace dunverra_desktop_launcher::assets {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/…"
  std::string_view content_type;
  std::span<const std::uint8_t> compressed;
  std::size_t size;
};

std::span<const Asset> table();
// The decompressed bytes; none for a path not in the table.
std::optional<std::string> read(std::string_view path);
// Standard Base64 of the SHA-256 of the JavaScript bundle.
std::string_view bundle_sha256();

// The window's icon: a 32 x 32 RGBA PNG.
std::span<const std::uint8_t> window_icon_png();

// 200 with the file ("/" serves "/index.html"), its type, "nosniff" and the
// policy; 404 with the policy otherwise.
HttpResponse serve(std::string_view path, std::string_view policy);

}  // namespace dunverra_desktop_launcher::assets
