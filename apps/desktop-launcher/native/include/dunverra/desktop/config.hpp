// The application's configuration, fixed at build time: its identity, its one
// window, the content security policy of the page, the commands the window may
// call, and the compiled-in origins and intervals of the start-up.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dunverra_desktop_launcher::config {

inline constexpr std::string_view kProductName = "DUNVERRA DESKTOP";
inline constexpr std::string_view kVersion = "1.0.1";
inline constexpr std::string_view kIdentifier = "com.dunverra.desktop";

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool centered;
  bool resizable;
};
inline constexpr WindowConfig kWindow{"main", kProductName, 1280, 800, 960, 600, true, true};

// The scheme the page is served from and its origin, the policy's 'self'.
inline constexpr std::string_view kAppScheme = "dnvapp";
inline constexpr std::string_view kAppOrigin = "dnvapp://localhost";
inline constexpr std::string_view kMediaScheme = "dnvmedia";
// The http form of the command channel; the test bridge gives its own port.
inline constexpr std::string_view kIpcHttpOrigin = "http://ipc.localhost";

// The policy with the bundle's hash added to script-src: `bundle_sha256` is
// the standard Base64 (with padding) of the bundle's SHA-256.
std::string content_security_policy(std::string_view bundle_sha256,
                                    std::string_view ipc_http_origin = kIpcHttpOrigin);

// The window's one capability: exactly these commands, alphabetical.
inline constexpr std::array<std::string_view, 26> kGrantedCommands = {"cancel_download",
                                                                      "claim_free_product",
                                                                      "get_app_info",
                                                                      "get_catalog",
                                                                      "get_catalog_status",
                                                                      "get_dev_state",
                                                                      "get_home",
                                                                      "get_library",
                                                                      "get_product",
                                                                      "get_product_actions",
                                                                      "get_session",
                                                                      "get_settings",
                                                                      "list_announcements",
                                                                      "list_downloads",
                                                                      "open_external_link",
                                                                      "open_product",
                                                                      "pause_download",
                                                                      "refresh_catalog",
                                                                      "resume_download",
                                                                      "retry_download",
                                                                      "sign_in",
                                                                      "sign_out",
                                                                      "start_download",
                                                                      "uninstall_product",
                                                                      "update_dev_state",
                                                                      "update_settings"};
bool is_granted(std::string_view command);

// Compiled in through the build's cache options.
inline constexpr std::string_view kApiBase = DUNVERRA_API_BASE;
inline constexpr std::string_view kSignInSite = DUNVERRA_SIGNIN_SITE;

inline constexpr std::array<std::uint16_t, 2> kCallbackPorts = {48217, 48218};
inline constexpr std::chrono::seconds kCatalogSyncInterval{300};
inline constexpr std::string_view kMediaBaseUrl = "dnvmedia://localhost/";
inline constexpr std::chrono::seconds kInstallWait{15};
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

}  // namespace dunverra_desktop_launcher::config
