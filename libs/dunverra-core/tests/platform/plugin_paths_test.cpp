/*
 * Checks how the home folder is found and which folders are searched for plugins of each format.
 * home_dir must take HOME only when it is an absolute path, and otherwise use the home folder from
 * the password database entry of the effective user.
 */
#include "dunverra/core/platform/plugin_paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "dunverra/testing/scoped_env.hpp"

namespace dunverra_core::platform::plugin_paths {
namespace {

// This is the value home_dir must fall back to: the home folder in the password entry of the
// effective user id.
std::string password_home() {
  return ::getpwuid(::geteuid())->pw_dir;
}

TEST(HomeDir, AbsoluteHomeWinsElseThePasswordEntry) {
  {
    dunverra_testing::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(home_dir(), std::filesystem::path("/home/someone"));
  }
  // A relative path, an empty value and an unset variable (the empty optional) must all fall back
  // to the password entry.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>("relative/home"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    dunverra_testing::ScopedEnv home("HOME", value);
    EXPECT_EQ(home_dir(), std::filesystem::path(password_home())) << value.value_or("(unset)");
  }
}

TEST(StandardDirectories, UserFolderFirstThenTheSystemOne) {
  // The home folder does not exist, which shows the folders are built as text and not checked on
  // disk. The bool marks the system-wide folder, which is listed after the user one.
  dunverra_testing::ScopedEnv home("HOME", "/nonexistent/home");
  EXPECT_EQ(
      standard_directories(PluginFormat::audio_unit),
      (std::vector<PluginDirectory>{
          {"/nonexistent/home/Library/Audio/Plug-Ins/Components", PluginFormat::audio_unit, false},
          {"/Library/Audio/Plug-Ins/Components", PluginFormat::audio_unit, true},
      }));
  EXPECT_EQ(standard_directories(PluginFormat::vst3),
            (std::vector<PluginDirectory>{
                {"/nonexistent/home/Library/Audio/Plug-Ins/VST3", PluginFormat::vst3, false},
                {"/Library/Audio/Plug-Ins/VST3", PluginFormat::vst3, true},
            }));
}

}  // namespace
}  // namespace dunverra_core::platform::plugin_paths
