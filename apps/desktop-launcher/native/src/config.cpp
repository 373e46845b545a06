#include "dunverra/desktop/config.hpp"

#include <algorithm>

namespace dunverra_desktop_launcher::config {

std::string content_security_policy(std::string_view bundle_sha256,
                                    std::string_view ipc_http_origin) {
  std::string policy = "default-src 'self'; script-src 'self' 'sha256-";
  policy += bundle_sha256;
  policy += "'; style-src 'self'; img-src 'self' data: http://dnvmedia.localhost dnvmedia:; ";
  policy += "font-src 'self'; connect-src ipc: ";
  policy += ipc_http_origin;
  policy += "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return policy;
}

bool is_granted(std::string_view command) {
  return std::find(kGrantedCommands.begin(), kGrantedCommands.end(), command) !=
         kGrantedCommands.end();
}

}  // namespace dunverra_desktop_launcher::config
