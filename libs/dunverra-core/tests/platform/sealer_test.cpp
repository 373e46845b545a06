/*
 * Exercises Sealer, which seals a secret into a versioned, authenticated blob with a per-service
 * 32-byte key held in a KeyStore, and opens it again. MemoryKeyStore keeps items in a map keyed by
 * service and account. It counts lookups and can be made to fail, or to run a hook just before
 * adding. With it the tests check these rules: protect reads the key, adds one only when absent,
 * and then seals with whatever key is stored; unprotect checks the blob's length and format byte
 * before asking the store and never creates a key.
 */
#include "dunverra/core/platform/sealer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace dunverra_core::platform::sealer {
namespace {

// All sealing tests use this service; the key is looked up under it with the account kKeyAccount.
const std::string kService = "com.dunverra.desktop";

// Copies the text's bytes unchanged, so secrets can be written as literals.
Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Items by (service, account); each failure switch makes one call fail.
class MemoryKeyStore final : public KeyStore {
 public:
  tl::expected<std::optional<Bytes>, PlatformError> find(std::string_view service,
                                                         std::string_view account) override {
    // Every call is counted, even a failing one, so a test can show that unprotect never reached
    // the store.
    ++finds;
    if (fail_find) return tl::unexpected(PlatformError::failed("Keychain read", "locked"));
    const auto item = items.find({std::string(service), std::string(account)});
    if (item == items.end()) return std::optional<Bytes>();
    return std::optional<Bytes>(item->second);
  }
  tl::expected<void, PlatformError> add_if_absent(std::string_view service,
                                                  std::string_view account,
                                                  std::span<const std::uint8_t> data) override {
    // fail_add is checked before the hook, so a failing add neither runs before_add nor stores
    // anything.
    if (fail_add) return tl::unexpected(PlatformError::failed("Keychain add", "read-only"));
    if (before_add) before_add();
    // try_emplace leaves an existing entry untouched, which gives the add-if-absent rule: a key
    // put in by before_add wins over the one being added.
    items.try_emplace({std::string(service), std::string(account)},
                      Bytes(data.begin(), data.end()));
    return {};
  }

  std::map<std::pair<std::string, std::string>, Bytes> items;
  int finds = 0;
  bool fail_find = false;
  bool fail_add = false;
  // Runs inside add_if_absent just before the insert, so a test can have another writer get in
  // first.
  std::function<void()> before_add;
};

class SealerTest : public ::testing::Test {
 protected:
  MemoryKeyStore store;
  // Sealer is built on the store member declared above it, so the store exists first.
  Sealer sealer{store};
};

TEST_F(SealerTest, SealsWithAFreshNonceAndOpensAgain) {
  const Bytes secret = bytes_of(R"({"v":1,"refresh_token":"drt_x"})");
  const auto first = sealer.protect(kService, secret);
  const auto second = sealer.protect(kService, secret);
  ASSERT_TRUE(first && second);
  // A blob is the secret plus 29 bytes and starts with the format byte 0x01. Two seals of one
  // secret differ because each draws a fresh nonce.
  EXPECT_EQ(first->size(), secret.size() + 29);
  EXPECT_EQ((*first)[0], 0x01);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(sealer.unprotect(kService, *first), secret);
  EXPECT_EQ(sealer.unprotect(kService, *second), secret);
  // The key was created once, under the fixed account name, 32 bytes long.
  ASSERT_EQ(store.items.size(), 1u);
  EXPECT_EQ(store.items.begin()->first, std::make_pair(kService, std::string(kKeyAccount)));
  EXPECT_EQ(store.items.begin()->second.size(), 32u);
}

TEST_F(SealerTest, EmptySecretIsA29ByteBlob) {
  const auto sealed = sealer.protect(kService, {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 29u);
  const auto opened = sealer.unprotect(kService, *sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST_F(SealerTest, AnyChangedByteOrLengthFailsToOpen) {
  const auto sealed = sealer.protect(kService, bytes_of("refresh"));
  ASSERT_TRUE(sealed);
  // Flipping the lowest bit of each byte in turn: byte 0 changes the format byte, so the blob is
  // refused as unknown, and any other byte breaks authentication. Adding or dropping a byte also
  // fails authentication, since the blob keeps its first byte and at least 29 bytes.
  for (std::size_t i = 0; i < sealed->size(); ++i) {
    Bytes altered = *sealed;
    altered[i] ^= 0x01;
    const auto opened = sealer.unprotect(kService, altered);
    ASSERT_FALSE(opened) << "byte " << i;
    EXPECT_EQ(opened.error().message(), i == 0 ? "open sealed data failed: unknown format"
                                               : "open sealed data failed: authentication failed")
        << "byte " << i;
  }
  Bytes longer = *sealed;
  longer.push_back(0);
  EXPECT_EQ(sealer.unprotect(kService, longer).error().message(),
            "open sealed data failed: authentication failed");
  Bytes shorter(sealed->begin(), sealed->end() - 1);
  EXPECT_EQ(sealer.unprotect(kService, shorter).error().message(),
            "open sealed data failed: authentication failed");
}

TEST_F(SealerTest, ShortOrForeignBlobsFailBeforeTheStoreIsAsked) {
  // The empty blob and the 28-byte one are below the 29-byte minimum, and 40 bytes of 0x02 carry
  // the wrong format byte. All three are refused from their length and first byte alone.
  for (const Bytes& blob : {Bytes{}, Bytes(28, 0x01), Bytes(40, 0x02)}) {
    const auto opened = sealer.unprotect(kService, blob);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "open sealed data failed: unknown format");
  }
  EXPECT_EQ(store.finds, 0);
}

TEST_F(SealerTest, OpeningWithoutAKeyFailsAndCreatesNone) {
  // 29 bytes of 0x01 pass the format check, so the store is asked. With no key stored, the read
  // must fail with a Failed cause and leave the store empty.
  const auto opened = sealer.unprotect(kService, Bytes(29, 0x01));
  ASSERT_FALSE(opened);
  const auto* failed = std::get_if<PlatformError::Failed>(&opened.error().cause);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->operation, "Keychain read");
  EXPECT_TRUE(store.items.empty());
}

TEST_F(SealerTest, AnotherServiceOrKeyCannotOpen) {
  const auto sealed = sealer.protect(kService, bytes_of("secret"));
  ASSERT_TRUE(sealed);
  // Sealing for other.service gives that service its own key, so the blob sealed under kService
  // fails authentication there.
  ASSERT_TRUE(sealer.protect("other.service", bytes_of("x")));
  EXPECT_EQ(sealer.unprotect("other.service", *sealed).error().message(),
            "open sealed data failed: authentication failed");
}

TEST_F(SealerTest, StoreFailuresAreReportedNeverSuccess) {
  // With add failing, protect reports the add error. Once a key exists, a failing find is reported
  // by both protect and unprotect, so protect reads the store on every call.
  store.fail_add = true;
  EXPECT_EQ(sealer.protect(kService, bytes_of("x")).error().message(),
            "Keychain add failed: read-only");
  store.fail_add = false;
  const auto sealed = sealer.protect(kService, bytes_of("x"));
  ASSERT_TRUE(sealed);
  store.fail_find = true;
  EXPECT_EQ(sealer.protect(kService, bytes_of("x")).error().message(),
            "Keychain read failed: locked");
  EXPECT_EQ(sealer.unprotect(kService, *sealed).error().message(), "Keychain read failed: locked");
}

TEST_F(SealerTest, StoredKeyOfAnotherLengthIsRefusedAndKept) {
  // A 16-byte key is rejected as a read failure by both calls and left in place, not replaced by a
  // new 32-byte key.
  store.items[{kService, std::string(kKeyAccount)}] = Bytes(16, 7);
  EXPECT_EQ(sealer.protect(kService, bytes_of("x")).error().message(),
            "Keychain read failed: unexpected key length");
  EXPECT_EQ(sealer.unprotect(kService, Bytes(40, 0x01)).error().message(),
            "Keychain read failed: unexpected key length");
  EXPECT_EQ(store.items.begin()->second, Bytes(16, 7));
}

// Another process stores its key between our lookup and our store: its key is
// kept, and what we seal opens with it.
TEST_F(SealerTest, KeyStoredMeanwhileIsKeptAndUsed) {
  const Bytes theirs(32, 0x5a);
  // The hook writes theirs between protect's lookup and its add. Since the add keeps existing
  // entries, theirs stays. The blob must then open in a separate store holding only theirs, which
  // shows that protect sealed with it.
  store.before_add = [&] { store.items[{kService, std::string(kKeyAccount)}] = theirs; };
  const auto sealed = sealer.protect(kService, bytes_of("mine"));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(store.items.begin()->second, theirs);
  store.before_add = nullptr;
  MemoryKeyStore other;
  other.items[{kService, std::string(kKeyAccount)}] = theirs;
  EXPECT_EQ(Sealer(other).unprotect(kService, *sealed), bytes_of("mine"));
}

}  // namespace
}  // namespace dunverra_core::platform::sealer
