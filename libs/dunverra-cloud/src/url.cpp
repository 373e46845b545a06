/*
 * Thin wrapper over libcurl's URL API. `parse` fills a `CURLU` handle owned by a `unique_ptr`, and
 * `part` copies one component out, freeing curl's buffer.
 */
#include "url.hpp"

namespace dunverra_cloud::url {

tl::expected<Url, std::string> parse(const std::string& text) {
  Url url(curl_url());
  if (!url) return tl::unexpected(std::string("out of memory"));
  // On a nonzero code, curl's text becomes the reason, and the `Url` deleter frees the handle on
  // return.
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0)) {
    return tl::unexpected(std::string(curl_url_strerror(rc)));
  }
  return url;
}

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  // A failing code and a null buffer both yield `nullopt`. Otherwise curl's allocation is copied,
  // then released with `curl_free`.
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace dunverra_cloud::url
