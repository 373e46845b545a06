// The setup hook against the cloud and sign-in stand-ins in a temporary home.
#include <gtest/gtest.h>

#include "dunverra/cloud/cache.hpp"
#include "dunverra/desktop/commands.hpp"
#include "dunverra/desktop/setup.hpp"
#include "dunverra/standin/catalog_fixture.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/standin/signin.hpp"
#include "dunverra/testing/scoped_env.hpp"
#include "dunverra/testing/temp_dir.hpp"
#include "harness.hpp"

namespace dunverra_desktop_launcher {
namespace {

namespace fs = std::filesystem;
using dunverra_testing::ScopedEnv;
using json = nlohmann::json;

// A home of its own, with both stand-ins running.
class SetupFlow : public ::testing::Test {
 protected:
  SetupFlow() {
    namespace fixture = dunverra_standin::catalog_fixture;
    cloud_.set_snapshot(fixture::snapshot(1, fixture::generated(4, 1)));
  }

  // Only the two addresses vary between tests; the remaining settings are the same for all.
  SetupConfig config(std::string api_base, std::string site) {
    return SetupConfig{std::move(api_base), std::move(site), {0}, std::chrono::seconds(300)};
  }

  // A command through the window's dispatch.
  invoke::Answer call(AppHandle& app, std::string command) {
    std::promise<invoke::Answer> answer;
    auto future = answer.get_future();
    invoke::dispatch(app, &commands::invoke_handler, {std::move(command), json::object()},
                     [&answer](invoke::Answer result) { answer.set_value(std::move(result)); });
    // Blocks with no timeout until dispatch calls the responder.
    return future.get();
  }

  // home_ comes first because both environment overrides point into it; members are built in
  // declaration order and destroyed in reverse, so the folder outlives them.
  dunverra_testing::TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv data_env_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  // Where setup is expected to keep its data under XDG_DATA_HOME.
  const fs::path data_dir_ = home_.path() / "data" / "com.dunverra.desktop";
  dunverra_standin::cloud::CloudStandin cloud_;
  dunverra_standin::signin::SigninStandin signin_;
};

TEST_F(SetupFlow, RegistersTheStoreTheAccountAndTheBackendAndNeverMakesDownloads) {
  AppHandle app;
  ASSERT_TRUE(setup(app, config(cloud_.base_url(), signin_.base_url())));
  EXPECT_NE(app.state().try_get<dunverra_cloud::cache::MediaStore>(), nullptr);
  const auto customer = app.state().try_get<commands::Customer>();
  ASSERT_NE(customer, nullptr);
  EXPECT_NE(customer->account, nullptr);
  EXPECT_NE(app.state().try_get<commands::Backend>(), nullptr);

  // A usable sign-in site with no stored session reads as signed out and not simulated.
  EXPECT_EQ(call(app, "get_session"),
            (invoke::Answer{true, R"({"state":"signed_out","simulated":false})"}));
  const auto settings = json::parse(call(app, "get_settings").json);
  // The download folder defaults to downloads inside the data folder but setup does not create it,
  // while the installation id is written.
  EXPECT_EQ(settings["download_dir"], (data_dir_ / "downloads").string());
  EXPECT_FALSE(fs::exists(data_dir_ / "downloads"));
  EXPECT_TRUE(fs::exists(data_dir_ / "installation-id"));
}

TEST_F(SetupFlow, ARefusedSignInSiteLeavesTheAccountUnavailable) {
  // A query, plain http to a named host, or user info make the site unusable; setup still
  // succeeds, registering a customer without an account, and the session reads unavailable.
  for (const char* site :
       {"https://account.example?x", "http://account.example", "https://a@b.example"}) {
    AppHandle app;
    ASSERT_TRUE(setup(app, config(cloud_.base_url(), site))) << site;
    const auto customer = app.state().try_get<commands::Customer>();
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->account, nullptr);
    EXPECT_EQ(call(app, "get_session"), (invoke::Answer{true, R"({"state":"unavailable"})"}))
        << site;
  }
}

TEST_F(SetupFlow, AnUnusableApiBaseEndsTheSetupBeforeAnythingStarts) {
  AppHandle app;
  // An ftp api base fails setup with a message, and nothing is registered or created, not even the
  // data folder.
  const auto result = setup(app, config("ftp://api.example", signin_.base_url()));
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(app.state().try_get<dunverra_cloud::cache::MediaStore>(), nullptr);
  EXPECT_EQ(app.state().try_get<commands::Backend>(), nullptr);
  EXPECT_FALSE(fs::exists(data_dir_));
}

}  // namespace
}  // namespace dunverra_desktop_launcher
