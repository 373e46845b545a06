/*
 * Builds the page's content security policy and turns the main window's capability into the
 * commands it may invoke. resolve looks up each named permission in the manifest, then grants the
 * allowing commands that no named permission denies. is_granted resolves the fixed capability once
 * and checks each command against that result.
 */
#include "dunverra/desktop/config.hpp"

#include <algorithm>

namespace dunverra_desktop_launcher::config {

// Both arguments are inserted verbatim, without escaping: the hash becomes the only extra script
// source, and the origin is added to connect-src.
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

tl::expected<std::vector<Grant>, std::string> resolve(const Capability& capability,
                                                      std::span<const Permission> manifest) {
  std::vector<std::string_view> allowed;
  std::vector<std::string_view> denied;
  for (const std::string_view identifier : capability.permissions) {
    const auto permission =
        std::find_if(manifest.begin(), manifest.end(),
                     [identifier](const Permission& p) { return p.identifier == identifier; });
    // One unknown identifier fails the whole capability rather than being skipped.
    if (permission == manifest.end()) {
      return tl::unexpected("capability " + std::string(capability.identifier) +
                            " names the unknown permission " + std::string(identifier));
    }
    (permission->allow ? allowed : denied).push_back(permission->command);
  }
  const auto holds = [](const std::vector<std::string_view>& commands, std::string_view command) {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  };
  std::vector<Grant> grants;
  // The loop walks the manifest, so grants come out in manifest order, one per allowing entry.
  // Example: naming both an allow and a deny of "x" puts x in both lists, so x gets no grant.
  for (const Permission& permission : manifest) {
    // A deny wins over an allow of the same command.
    if (permission.allow && holds(allowed, permission.command) &&
        !holds(denied, permission.command)) {
      grants.push_back({capability.window, permission.command});
    }
  }
  return grants;
}

bool is_granted(std::string_view window, std::string_view command) {
  // A capability that does not resolve grants nothing.
  static const std::vector<Grant> grants =
      resolve(kMainWindowCapability, kPermissionManifest).value_or(std::vector<Grant>{});
  return std::find(grants.begin(), grants.end(), Grant{window, command}) != grants.end();
}

}  // namespace dunverra_desktop_launcher::config
