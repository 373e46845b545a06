// URLs through libcurl's URL parser: parsing a text and reading its parts.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace dunverra_cloud::url {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// The parsed absolute URL, or the parser's reason.
tl::expected<Url, std::string> parse(const std::string& text);
// One part of a parsed URL, or none when the URL has no such part.
std::optional<std::string> part(CURLU* url, CURLUPart which);

}  // namespace dunverra_cloud::url
