// Runs against a real keyring: see with-keyring.sh.
#include "dunverra/core/platform/linux_host/keyring.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "dunverra/core/platform/linux_host.hpp"
#include "dunverra/core/platform/sealer.hpp"

namespace dunverra_core::platform::linux_host {
namespace {

using sealer::kKeyAccount;
using sealer::Sealer;

// Copies the characters of `text` as raw bytes, with no terminator added.
Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// What the keyring holds under `service` and `account`.
std::optional<Bytes> stored(std::string_view service, std::string_view account = kKeyAccount) {
  // A lookup error fails the current test but does not stop it, and is then treated as "no key",
  // so later checks still run.
  auto found = LibsecretKeyStore().find(service, account);
  if (!found) {
    ADD_FAILURE() << found.error().message();
    return std::nullopt;
  }
  return *found;
}

// Each test keeps its key under a service of its own.
std::string service_of_this_test() {
  // For example, the test StoredKeyIsNeverReplaced uses the service
  // "test.StoredKeyIsNeverReplaced", so keys left by one test never meet another.
  return std::string("test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(KeyringTest, PlatformSealsAndOpensWithAKeyCreatedOnce) {
  LinuxPlatform platform;
  // The platform's key must not exist yet: the checks below rely on the first protect() being the
  // one that creates it.
  ASSERT_EQ(stored(kSecretService), std::nullopt);
  // Opening before any key exists fails and creates none.
  const auto early = platform.unprotect(Bytes(40, 0x01));
  ASSERT_FALSE(early);
  EXPECT_EQ(std::get<PlatformError::Failed>(early.error().cause).operation, "Keychain read");
  EXPECT_EQ(stored(kSecretService), std::nullopt);

  const Bytes secret = bytes_of(R"({"v":1,"refresh_token":"drt_abc"})");
  const auto sealed = platform.protect(secret);
  ASSERT_TRUE(sealed) << sealed.error().message();
  // Sealing adds 29 bytes here: the 33-byte JSON secret gives a 62-byte blob.
  EXPECT_EQ(sealed->size(), secret.size() + 29);
  const auto key = stored(kSecretService);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);

  const auto again = platform.protect(secret);
  ASSERT_TRUE(again);
  // The same secret sealed twice gives different blobs, yet both open below with the one stored
  // key.
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(stored(kSecretService), key);  // the key was not replaced
  EXPECT_EQ(platform.unprotect(*sealed), secret);
  EXPECT_EQ(platform.unprotect(*again), secret);

  Bytes altered = *sealed;
  // Flipping one bit at offset 20 of the 62-byte blob must be caught when the blob is opened, not
  // yield altered plaintext.
  altered[20] ^= 0x80;
  EXPECT_EQ(platform.unprotect(altered).error().message(),
            "open sealed data failed: authentication failed");
}

TEST(KeyringTest, StoredKeyIsNeverReplaced) {
  const std::string service = service_of_this_test();
  LibsecretKeyStore store;
  const Bytes first(32, 0x11);
  // A second add_if_absent still reports success; the stored value below shows it left the first
  // key in place.
  ASSERT_TRUE(store.add_if_absent(service, kKeyAccount, first));
  ASSERT_TRUE(store.add_if_absent(service, kKeyAccount, Bytes(32, 0x22)));
  EXPECT_EQ(stored(service), first);
  // Keys are looked up by account as well as service, so another account under the same service
  // finds nothing.
  EXPECT_EQ(stored(service, "another-account"), std::nullopt);
}

TEST(KeyringTest, KeyOfAnotherLengthIsRefusedAndKept) {
  const std::string service = service_of_this_test();
  LibsecretKeyStore store;
  // A 16-byte key stands where the sealer expects 32 bytes: sealing must fail with an error rather
  // than overwrite it.
  ASSERT_TRUE(store.add_if_absent(service, kKeyAccount, Bytes(16, 0x33)));
  Sealer sealer(store);
  EXPECT_EQ(sealer.protect(service, bytes_of("x")).error().message(),
            "Keychain read failed: unexpected key length");
  EXPECT_EQ(stored(service), Bytes(16, 0x33));
}

// Several threads seal at once before any key exists: whoever stores first
// wins, and every blob opens with the one key that stays.
TEST(KeyringTest, ConcurrentFirstSealsAllOpen) {
  const std::string service = service_of_this_test();
  constexpr int kThreads = 6;
  // Each slot starts as an error, so a thread that never wrote its result fails the assertion
  // below.
  std::vector<tl::expected<Bytes, PlatformError>> sealed(kThreads, tl::unexpected(PlatformError{}));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own index, so the vector needs no lock.
    threads.emplace_back([&, i] {
      LibsecretKeyStore store;
      sealed[i] = Sealer(store).protect(service, bytes_of("secret " + std::to_string(i)));
    });
  }
  // All threads are joined before any result is read.
  for (auto& thread : threads) thread.join();
  LibsecretKeyStore store;
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(sealed[i]) << sealed[i].error().message();
    // A fresh store and sealer opening every blob shows that all threads sealed with the one key
    // that stayed.
    EXPECT_EQ(Sealer(store).unprotect(service, *sealed[i]),
              bytes_of("secret " + std::to_string(i)));
  }
}

}  // namespace
}  // namespace dunverra_core::platform::linux_host
