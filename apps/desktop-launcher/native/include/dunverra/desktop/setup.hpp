// The start-up: the program's entry `run`, the setup hook that builds and
// registers every long-lived object in a fixed order, and its helpers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "dunverra/core/platform.hpp"
#include "dunverra/core/target.hpp"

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

}  // namespace dunverra_desktop_launcher
