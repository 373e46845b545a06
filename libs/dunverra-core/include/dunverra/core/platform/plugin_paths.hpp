// The standard plug-in folders: the user's home folder and the machine-wide
// folder, each with "Library/Audio/Plug-Ins/VST3" or ".../Components".
#pragma once

#include <filesystem>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/core/platform.hpp"

namespace dunverra_core::platform::plugin_paths {

// HOME when it holds an absolute path, else the effective user's password
// entry; fails with operation "getpwuid_r".
tl::expected<std::filesystem::path, PlatformError> home_dir();

// The user's folder under `home`, then the system-wide one. Nothing is created
// or examined on disk.
std::vector<PluginDirectory> directories_under(const std::filesystem::path& home,
                                               PluginFormat format);

tl::expected<std::vector<PluginDirectory>, PlatformError> standard_directories(PluginFormat format);

}  // namespace dunverra_core::platform::plugin_paths
