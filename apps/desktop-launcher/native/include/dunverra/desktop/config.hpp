// The application's configuration, fixed at build time: its identity, its one
// window, the content security policy of the page, the commands the window may
// call, and the compiled-in origins and intervals of the start-up.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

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

// The application's own commands, alphabetical.
inline constexpr std::array<std::string_view, 26> kCommands = {
    "cancel_download",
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
    "update_settings",
};

// One permission of the application's permission manifest: it allows, or
// denies, exactly one command.
struct Permission {
  std::string_view identifier;
  std::string_view command;
  bool allow;
};

namespace detail {
// A permission's identifier, made when the program is compiled: "allow-" or
// "deny-" and the command's name with dashes for its underscores.
struct PermissionName {
  std::array<char, 32> text{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {text.data(), size}; }
};

constexpr PermissionName permission_name(std::string_view prefix, std::string_view command) {
  PermissionName name;
  for (const char c : prefix) name.text[name.size++] = c;
  for (const char c : command) name.text[name.size++] = c == '_' ? '-' : c;
  return name;
}

inline constexpr auto kPermissionNames = [] {
  std::array<PermissionName, 2 * kCommands.size()> names;
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    names[2 * i] = permission_name("allow-", kCommands[i]);
    names[2 * i + 1] = permission_name("deny-", kCommands[i]);
  }
  return names;
}();
}  // namespace detail

// The permission manifest: for every command its "allow-" permission, then its
// "deny-" one.
inline constexpr auto kPermissionManifest = [] {
  std::array<Permission, 2 * kCommands.size()> manifest;
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    manifest[2 * i] = {detail::kPermissionNames[2 * i].view(), kCommands[i], true};
    manifest[2 * i + 1] = {detail::kPermissionNames[2 * i + 1].view(), kCommands[i], false};
  }
  return manifest;
}();

// A capability: the permissions, by identifier, that a window is given.
struct Capability {
  std::string_view identifier;
  std::string_view window;
  std::span<const std::string_view> permissions;
};

inline constexpr std::array<std::string_view, 26> kMainWindowPermissions = {
    "allow-cancel-download",
    "allow-claim-free-product",
    "allow-get-app-info",
    "allow-get-catalog",
    "allow-get-catalog-status",
    "allow-get-dev-state",
    "allow-get-home",
    "allow-get-library",
    "allow-get-product",
    "allow-get-product-actions",
    "allow-get-session",
    "allow-get-settings",
    "allow-list-announcements",
    "allow-list-downloads",
    "allow-open-external-link",
    "allow-open-product",
    "allow-pause-download",
    "allow-refresh-catalog",
    "allow-resume-download",
    "allow-retry-download",
    "allow-sign-in",
    "allow-sign-out",
    "allow-start-download",
    "allow-uninstall-product",
    "allow-update-dev-state",
    "allow-update-settings",
};
// The application's only capability.
inline constexpr Capability kMainWindowCapability{"main-window", kWindow.label,
                                                  kMainWindowPermissions};

// A command that a capability lets a window call.
struct Grant {
  std::string_view window;
  std::string_view command;
  bool operator==(const Grant&) const = default;
};
// The capability's permissions looked up in the manifest: the commands with
// an "allow-" permission in it and no "deny-" one, in manifest order. A
// permission the manifest does not hold is an error that names it.
tl::expected<std::vector<Grant>, std::string> resolve(const Capability& capability,
                                                      std::span<const Permission> manifest);

// Whether the window may call the command, by the main window's capability
// resolved against the manifest (once, on first use).
bool is_granted(std::string_view window, std::string_view command);

// Compiled in through the build's cache options.
inline constexpr std::string_view kApiBase = DUNVERRA_API_BASE;
inline constexpr std::string_view kSignInSite = DUNVERRA_SIGNIN_SITE;

inline constexpr std::array<std::uint16_t, 2> kCallbackPorts = {48217, 48218};
inline constexpr std::chrono::seconds kCatalogSyncInterval{300};
inline constexpr std::string_view kMediaBaseUrl = "dnvmedia://localhost/";
inline constexpr std::chrono::seconds kInstallWait{15};
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

}  // namespace dunverra_desktop_launcher::config
