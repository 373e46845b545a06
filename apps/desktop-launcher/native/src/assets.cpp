/*
 * Looks up the build's embedded table of Brotli-compressed front-end files by exact path,
 * decompresses one on request into a buffer of its recorded size, and turns the result into a
 * scheme answer carrying the given policy. serve goes through read, so a file that fails to
 * decompress answers 404 just like an unknown path.
 */
#include "dunverra/desktop/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace dunverra_desktop_launcher::assets {

// Written by the build from the front end's output.
namespace generated {
extern const Asset kTable[];
extern const std::size_t kCount;
extern const char kBundleSha256[];
}  // namespace generated

std::span<const Asset> table() {
  return {generated::kTable, generated::kCount};
}

std::string_view bundle_sha256() {
  return generated::kBundleSha256;
}

std::optional<std::string> read(std::string_view path) {
  const auto files = table();
  const auto found = std::find_if(files.begin(), files.end(),
                                  [path](const Asset& asset) { return asset.path == path; });
  if (found == files.end()) return std::nullopt;
  // The recorded size is the exact output length: decompression that stops short, or fails because
  // the data would not fit, rejects the file.
  std::string bytes(found->size, '\0');
  std::size_t size = bytes.size();
  if (BrotliDecoderDecompress(found->compressed.size(), found->compressed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(bytes.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

HttpResponse serve(std::string_view path, std::string_view policy) {
  // Only the bare root is mapped; every other path, "/index.html" included, is looked up as
  // written, without decoding.
  const std::string_view file = path == "/" ? std::string_view("/index.html") : path;
  const auto files = table();
  const auto found = std::find_if(files.begin(), files.end(),
                                  [file](const Asset& asset) { return asset.path == file; });
  auto bytes = found == files.end() ? std::nullopt : read(file);
  if (!bytes) return HttpResponse{404, {{"content-security-policy", std::string(policy)}}, {}};
  return HttpResponse{200,
                      {{"content-type", std::string(found->content_type)},
                       {"content-security-policy", std::string(policy)},
                       {"x-content-type-options", "nosniff"}},
                      std::move(*bytes)};
}

}  // namespace dunverra_desktop_launcher::assets
