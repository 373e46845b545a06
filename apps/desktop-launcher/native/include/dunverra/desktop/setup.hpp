// The start-up: the program's entry `run`, the setup hook that builds and
// registers every long-lived object in a fixed order, and its helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/cloud/download.hpp"
#include "dunverra/core/platform.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/desktop/app.hpp"
#include "dunverra/desktop/config.hpp"
#include "dunverra/mock/package_downloads.hpp"

namespace dunverra_desktop_launcher {

// The machine's host; on a failure one line on standard error and the
// fallback: OS version "0", macOS, arm64.
dunverra_core::target::HostTarget detected_host();
dunverra_core::target::HostTarget detected_host(dunverra_core::platform::HostInfo& host);

// The 32 hexadecimal digits kept in "installation-id" in `data_dir`, read
// trimmed of Unicode white space with their case kept; a missing or invalid
// file is replaced (through a temporary file and a rename) by a new id,
// which is returned even when it cannot be written. Never fails.
std::string installation_id(const std::filesystem::path& data_dir);

// The sign-in site can be handed to the browser: none of "#", "?" and "@",
// and the browser allow-list accepts it.
bool sign_in_site_usable(std::string_view site);

namespace account {
// The package engine over `downloader`: the plug-in folders (VST3 first, then
// Audio Unit, user before system), "packages" in `data_dir`, the watch period
// and the platform's installer; the platform's error text on a failure.
tl::expected<dunverra_mock::package_downloads::PackageEngine, std::string> assemble(
    dunverra_cloud::download::PackageDownloader downloader, const std::filesystem::path& data_dir);
}  // namespace account

// What the setup takes from the build; tests point it elsewhere.
struct SetupConfig {
  std::string api_base{config::kApiBase};
  std::string sign_in_site{config::kSignInSite};
  std::vector<std::uint16_t> callback_ports{config::kCallbackPorts.begin(),
                                            config::kCallbackPorts.end()};
  std::chrono::milliseconds sync_interval{config::kCatalogSyncInterval};
};

// Builds and registers the media store, the customer account and the backend
// in their fixed order; the failing step's text ends it.
tl::expected<void, std::string> setup(AppHandle& app, const SetupConfig& config = {});

// The program: the window with its handlers and the setup hook; returns when
// the window is closed, stops the program when the application cannot run.
void run();

}  // namespace dunverra_desktop_launcher
