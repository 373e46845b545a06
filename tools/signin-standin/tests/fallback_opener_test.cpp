// The opener of a local run, put first on the PATH as "xdg-open": the
// system's opener first, and the stand-in browser for the sign-in site's
// pages when no browser opens them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dunverra/cloud/oauth.hpp"
#include "dunverra/core/platform/linux_host.hpp"
#include "dunverra/core/platform/linux_host/spawn.hpp"
#include "dunverra/standin/signin.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/scoped_env.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using dunverra_testing::read_file;
using dunverra_testing::ScopedEnv;
using namespace std::chrono_literals;

// A machine whose "xdg-open" is the fallback opener, with the sign-in site
// stand-in and a system opener that records what it is given and ends with
// `system_status`, or without any system opener.
class Machine {
 public:
  explicit Machine(std::optional<int> system_status) {
    const fs::path bin = dir_.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(DUNVERRA_FALLBACK_OPENER, bin / "xdg-open");
    std::string system;
    if (system_status) {
      system = (dir_.path() / "system-opener").string();
      dunverra_testing::write_file(system, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                               log().string() + "'\nexit " +
                                               std::to_string(*system_status) + "\n");
      fs::permissions(system, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    env_.push_back(std::make_unique<ScopedEnv>(
        "PATH", bin.string() + ":" + (path == nullptr ? "/usr/bin:/bin" : path)));
    env_.push_back(std::make_unique<ScopedEnv>("DUNVERRA_SYSTEM_OPENER", system));
    env_.push_back(
        std::make_unique<ScopedEnv>("DUNVERRA_STANDIN_BROWSER", DUNVERRA_STANDIN_BROWSER));
    env_.push_back(std::make_unique<ScopedEnv>("DUNVERRA_STANDIN_SIGNIN_SITE", site.base_url()));
    env_.push_back(std::make_unique<ScopedEnv>("DUNVERRA_OPENER_NOTES", notes_path().string()));
  }

  // What the system opener was given, one call a line.
  std::string system_opened() const { return read_file(log()); }
  // What the fallback opener told the person running the launcher.
  std::string notes() const { return read_file(notes_path()); }

  // Runs "xdg-open" as the launcher does; its exit code.
  int open(const std::string& target) const {
    dunverra_core::platform::linux_host::SpawnRunner runner;
    const auto run = runner.run("xdg-open", {target}, {.capture_stderr = true, .wait_limit = 60s});
    EXPECT_TRUE(run && run->exit) << "the opener did not end";
    return run && run->exit ? run->exit->exit_code() : -1;
  }

  dunverra_standin::signin::SigninStandin site;

 private:
  fs::path log() const { return dir_.path() / "system-opener.log"; }
  fs::path notes_path() const { return dir_.path() / "notes"; }

  dunverra_testing::TempDir dir_{"dunverra-fallback-opener"};
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Without a desktop browser (the system opener fails, as "xdg-open" does when
// no browser can start) or without any system opener, the launcher's own
// sign-in, through the platform's browser, still ends with tokens.
TEST(FallbackOpener, CompletesTheSignInWhenNoBrowserOpens) {
  for (const std::optional<int> system_status : {std::optional<int>(4), std::optional<int>()}) {
    SCOPED_TRACE(system_status ? "a failing system opener" : "no system opener");
    Machine machine(system_status);
    const dunverra_cloud::oauth::OAuthConfig config{machine.site.base_url(), {0}};
    dunverra_core::platform::linux_host::LinuxPlatform platform;
    const std::atomic<bool> cancel{false};

    const auto grant = dunverra_cloud::oauth::browser_phase(config, platform, cancel, 60s);
    ASSERT_TRUE(grant) << grant.error().message();
    const auto server = dunverra_cloud::oauth::AuthServer::create(config);
    ASSERT_TRUE(server);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const auto tokens = server->exchange(grant->code, grant->verifier, grant->redirect_uri,
                                         grant->state, static_cast<std::uint64_t>(now));
    ASSERT_TRUE(tokens) << tokens.error().message();
    EXPECT_EQ(tokens->access_token, machine.site.access_token());
    EXPECT_EQ(machine.notes(),
              "No browser opened the sign-in page: the stand-in browser completes the sign-in.\n");

    if (system_status) {
      EXPECT_TRUE(
          machine.system_opened().starts_with(machine.site.base_url() + "/desktop/authorize?"))
          << "the system opener is tried first: " << machine.system_opened();
    }
  }
}

// A browser that opens keeps the page: the stand-in browser never visits it.
TEST(FallbackOpener, LeavesThePageToABrowserThatOpens) {
  Machine machine(0);
  const std::string page = machine.site.base_url() + "/desktop/authorize?state=s";
  EXPECT_EQ(machine.open(page), 0);
  EXPECT_EQ(machine.system_opened(), page + "\n");
  EXPECT_EQ(machine.site.requests_to("/desktop/authorize"), 0u);
  EXPECT_EQ(machine.notes(), "");
}

// Anything but a page of the sign-in site keeps the system opener's failure:
// packages, other sites, and an address that only begins like the site's.
TEST(FallbackOpener, FailsAsTheSystemOpenerForAnythingElse) {
  Machine machine(4);
  for (const std::string& target : {std::string("https://dunverra.example/prodotti/demo-eco-free"),
                                    std::string("/tmp/DEMO Orbita Studio.pkg"),
                                    machine.site.base_url() + "0/desktop/authorize?state=s"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(machine.open(target), 4);
  }
  EXPECT_EQ(machine.site.requests().size(), 0u);
}

}  // namespace
