/*
 * Seals and opens byte blobs with AES-256-GCM, using a per-service 32-byte key kept in `store_`
 * under kKeyAccount. protect gets or creates the key and writes a blob made of a version byte, a
 * random nonce, the ciphertext and the tag. unprotect checks the length and version, gets the key
 * without ever creating one, and lets GCM authenticate before returning plaintext. Key holds the
 * key bytes only for the length of one operation and wipes them.
 */
#include "dunverra/core/platform/sealer.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace dunverra_core::platform::sealer {
namespace {

// Authenticated with every blob; a blob sealed under another label never opens.
constexpr std::string_view kAssociatedData = "dunverra-account-sealing-v1";
// Any edit that changes the label's length stops compilation.
static_assert(kAssociatedData.size() == 27);

// Byte 0 holds the format version, the nonce follows, then the ciphertext; the tag fills the last
// kTagSize bytes.
constexpr std::size_t kNonceOffset = 1;
constexpr std::size_t kCipherOffset = kNonceOffset + kNonceSize;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// RAND_bytes returns 1 on success; any other result counts as failure.
bool random_bytes(std::span<std::uint8_t> out) {
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

const unsigned char* aad_bytes() {
  return reinterpret_cast<const unsigned char*>(kAssociatedData.data());
}

PlatformError missing_key() {
  return PlatformError::failed("Keychain read", "the sealing key is not in the secret store");
}

}  // namespace

// The 32 key bytes, wiped when the operation is over.
class Sealer::Key {
 public:
  // Copies bytes.size() bytes into a kKeySize array, so callers must pass exactly kKeySize; key()
  // checks this first.
  explicit Key(std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }
  ~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  // Wipes the source after copying, so a moved-from Key (for example the one inside tl::expected)
  // holds no key.
  Key(Key&& other) noexcept : bytes_(other.bytes_) {
    OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  Key& operator=(Key&&) = delete;

  // A cipher context set up for AES-256-GCM with this key, or nothing when the
  // cipher refuses it.
  Cipher context(bool encrypt) const {
    // The key is set here, but the nonce is not. The caller's second init passes null for cipher
    // and key, so that call only sets the IV.
    Cipher context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes_.data(),
                                      nullptr, encrypt ? 1 : 0) != 1) {
      return nullptr;
    }
    return context;
  }

 private:
  std::array<std::uint8_t, kKeySize> bytes_{};
};

// With `create` false, a missing key is an error; unprotect relies on this so that opening never
// makes a new key.
tl::expected<Sealer::Key, PlatformError> Sealer::key(std::string_view service, bool create) {
  auto found = store_.find(service, kKeyAccount);
  if (!found) return tl::unexpected(found.error());
  if (!*found) {
    if (!create) return tl::unexpected(missing_key());
    std::array<std::uint8_t, kKeySize> fresh{};
    if (!random_bytes(fresh)) {
      return tl::unexpected(PlatformError::failed("random key", "no system randomness"));
    }
    auto added = store_.add_if_absent(service, kKeyAccount, fresh);
    // The fresh bytes are wiped whether or not the add succeeded.
    OPENSSL_cleanse(fresh.data(), fresh.size());
    if (!added) return tl::unexpected(added.error());
    // Whoever stored first wins; use what the store now holds.
    found = store_.find(service, kKeyAccount);
    if (!found) return tl::unexpected(found.error());
    if (!*found) return tl::unexpected(missing_key());
  }
  // The stored copy is wiped on both paths, after a length mismatch and after it has been copied
  // into Key.
  Bytes& stored = **found;
  if (stored.size() != kKeySize) {
    OPENSSL_cleanse(stored.data(), stored.size());
    return tl::unexpected(PlatformError::failed("Keychain read", "unexpected key length"));
  }
  Key key(stored);
  OPENSSL_cleanse(stored.data(), stored.size());
  return key;
}

tl::expected<Bytes, PlatformError> Sealer::protect(std::string_view service,
                                                   std::span<const std::uint8_t> data) {
  auto key = this->key(service, true);
  if (!key) return tl::unexpected(key.error());
  Bytes sealed(data.size() + kOverhead);
  sealed[0] = kFormatVersion;
  const std::span<std::uint8_t> nonce(sealed.data() + kNonceOffset, kNonceSize);
  // Each blob gets a new random nonce; GCM must never reuse a nonce with the same key.
  if (!random_bytes(nonce)) {
    return tl::unexpected(PlatformError::failed("random nonce", "no system randomness"));
  }
  Cipher context = key->context(true);
  if (!context) return tl::unexpected(PlatformError::failed("sealing key", "rejected"));

  const auto seal_failed = [] { return tl::unexpected(PlatformError::failed("seal", "failed")); };
  int length = 0;
  // An update with a null output feeds the label as authenticated data only.
  if (EVP_EncryptInit_ex(context.get(), nullptr, nullptr, nullptr, nonce.data()) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, aad_bytes(),
                        static_cast<int>(kAssociatedData.size())) != 1) {
    return seal_failed();
  }
  std::uint8_t* cipher_text = sealed.data() + kCipherOffset;
  // Empty input skips the update, leaving a blob of header and tag only.
  if (!data.empty() && EVP_EncryptUpdate(context.get(), cipher_text, &length, data.data(),
                                         static_cast<int>(data.size())) != 1) {
    return seal_failed();
  }
  // The tag lands directly after the ciphertext. For GCM, EncryptFinal writes no bytes but still
  // needs an output pointer.
  std::uint8_t* tag = sealed.data() + kCipherOffset + data.size();
  if (EVP_EncryptFinal_ex(context.get(), tag, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) !=
          1) {
    return seal_failed();
  }
  return sealed;
}

tl::expected<Bytes, PlatformError> Sealer::unprotect(std::string_view service,
                                                     std::span<const std::uint8_t> sealed) {
  // Short or foreign blobs are rejected before the key store is touched.
  if (sealed.size() < kOverhead || sealed[0] != kFormatVersion) {
    return tl::unexpected(PlatformError::failed("open sealed data", "unknown format"));
  }
  auto key = this->key(service, false);
  if (!key) return tl::unexpected(key.error());
  Cipher context = key->context(false);
  if (!context) return tl::unexpected(PlatformError::failed("sealing key", "rejected"));

  const std::size_t plain_size = sealed.size() - kOverhead;
  const std::uint8_t* nonce = sealed.data() + kNonceOffset;
  const std::uint8_t* cipher_text = sealed.data() + kCipherOffset;
  // The tag is copied because the SET_TAG control takes a non-const pointer.
  Bytes tag(sealed.end() - kTagSize, sealed.end());
  Bytes plain(plain_size);
  int length = 0;
  // The chain stops at the first failure. The tag must be set before DecryptFinal, which is the
  // step that verifies it.
  const bool opened =
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, nullptr, nonce) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &length, aad_bytes(),
                        static_cast<int>(kAssociatedData.size())) == 1 &&
      (plain_size == 0 || EVP_DecryptUpdate(context.get(), plain.data(), &length, cipher_text,
                                            static_cast<int>(plain_size)) == 1) &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), plain.data() + plain_size, &length) == 1;
  if (!opened) {
    // Plaintext already decrypted from a blob that failed authentication is wiped before it is
    // discarded.
    OPENSSL_cleanse(plain.data(), plain.size());
    return tl::unexpected(PlatformError::failed("open sealed data", "authentication failed"));
  }
  return plain;
}

}  // namespace dunverra_core::platform::sealer
