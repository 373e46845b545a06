// The account file sealed by the real secret store: a keyring of its own in
// a private D-Bus session (see with-keyring.sh), the sign-in site, the cloud
// and the browser stand-ins on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "dunverra/cloud/account.hpp"
#include "dunverra/core/platform/linux_host.hpp"
#include "dunverra/standin/browser.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/standin/signin.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_cloud::account {
namespace {

using dunverra_testing::read_file;

TEST(AccountFileInTheKeyring, SurvivesARestartAndIsDeletedOnceTampered) {
  dunverra_standin::signin::SigninStandin site;
  dunverra_standin::cloud::CloudStandin cloud;
  dunverra_testing::TempDir data;
  auto browser = std::make_shared<dunverra_standin::browser::StandinBrowser>();
  auto keyring = std::make_shared<dunverra_core::platform::linux_host::LinuxPlatform>();
  const auto open = [&] {
    auto account =
        CustomerAccount::open({site.base_url(), {0}}, *client::ApiClient::create(cloud.base_url()),
                              browser, keyring, data.path());
    EXPECT_TRUE(account);
    return std::move(*account);
  };

  const auto status = open()->sign_in();
  ASSERT_TRUE(status) << status.error().message();
  const auto file = data.path() / "account.bin";
  const std::string sealed = read_file(file);
  EXPECT_EQ(sealed.find(site.refresh_token()), std::string::npos);
  EXPECT_EQ(sealed[0], '\x01');

  EXPECT_EQ(open()->status(), *status);

  std::string tampered = sealed;
  tampered[20] ^= 0x01;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << tampered;
  EXPECT_EQ(open()->status(), AccountStatus{AccountStatus::SignedOut{}});
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace dunverra_cloud::account
