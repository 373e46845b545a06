// An answer to a request of one of the application's schemes, in the shape
// of an HTTP response: the window layer and the test bridge both send it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dunverra_desktop_launcher {

struct HttpResponse {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  bool operator==(const HttpResponse&) const = default;
};

// The path of a URI as written: after the scheme and the authority, up to a
// "?" or "#", never percent-decoded; "/" when the URI has no path.
std::string uri_path(std::string_view uri);

}  // namespace dunverra_desktop_launcher
