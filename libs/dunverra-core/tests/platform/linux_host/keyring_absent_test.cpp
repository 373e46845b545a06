// Runs with a session bus address that leads nowhere: a secret store that
// cannot be reached must fail every seal and open, never pass as success.
#include <gtest/gtest.h>

#include "dunverra/core/platform/linux_host.hpp"

namespace dunverra_core::platform::linux_host {
namespace {

TEST(KeyringAbsentTest, SealingAndOpeningFailWithTheStoresError) {
  LinuxPlatform platform;
  const auto sealed = platform.protect(Bytes{1, 2, 3});
  ASSERT_FALSE(sealed);
  EXPECT_EQ(std::get<PlatformError::Failed>(sealed.error().cause).operation, "Keychain read");
  const auto opened = platform.unprotect(Bytes(40, 0x01));
  ASSERT_FALSE(opened);
  EXPECT_EQ(std::get<PlatformError::Failed>(opened.error().cause).operation, "Keychain read");
  EXPECT_FALSE(std::get<PlatformError::Failed>(opened.error().cause).detail.empty());
}

}  // namespace
}  // namespace dunverra_core::platform::linux_host
