/*
 * Checks the P-256 signer against known deterministic-signature vectors and against OpenSSL's own
 * ECDSA verification. The tests cover the canonical text that gets signed, DeviceSigner's
 * base64url signatures and request headers, key stores, key validation and error texts. The
 * helpers turn hex and base64url text into bytes, so each signature the code under test produces
 * can be decoded back into raw r and s halves. verifies then rebuilds the fixed public point and
 * checks those halves independently, and download_fields supplies one field set that several tests
 * reuse.
 */
#include "dunverra/cloud/signer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <set>
#include <sstream>

#include "dunverra/core/hash.hpp"

namespace dunverra_cloud::signer {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Reads two hex digits per byte, in either case; with an odd number of digits the last one is
// ignored, so "ABC" yields the single byte 0xAB.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(std::string_view hex) {
  // Starts zero-filled, so hex shorter than 2*N digits leaves the trailing bytes zero; the
  // 64-digit strings used here fill all 32 bytes exactly.
  std::array<std::uint8_t, N> out{};
  const auto bytes = from_hex(hex);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  // The span points into the viewed characters without copying, so it is valid only while that
  // text lives; callers pass string literals or temporaries that last until the enclosing call
  // returns.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> base64url_decode(std::string_view text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<std::uint8_t> out;
  // Takes six bits per character and emits a byte each time eight or more are buffered, with no
  // padding expected; bits left at the end are dropped, so 86 characters give 516 bits, which is
  // 64 bytes with four bits discarded.
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    buffer = (buffer << 6) | static_cast<std::uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Only the low eight bits of the shifted buffer survive the cast, so older bits piled up in
      // the upper part never reach the output.
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  return out;
}

// RFC 6979 appendix A.2.5: the P-256 key and its public point.
const PrivateScalar kRfcKey =
    array_from_hex<32>("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
constexpr std::string_view kRfcPublicX =
    "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6";
constexpr std::string_view kRfcPublicY =
    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299";

// Verifies `signature` (r then s) over `message` with OpenSSL's own ECDSA.
bool verifies(std::span<const std::uint8_t> message, const Signature& signature) {
  // Uncompressed point form: the 0x04 prefix, then the 32-byte X and the 32-byte Y, for 65 bytes
  // in all.
  std::vector<std::uint8_t> point{0x04};
  for (auto half : {kRfcPublicX, kRfcPublicY}) {
    const auto bytes = from_hex(half);
    point.insert(point.end(), bytes.begin(), bytes.end());
  }
  // Builds an EC public-key object on the prime256v1 curve from that point through OpenSSL's
  // parameter-builder interface.
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(from);
  EVP_PKEY_fromdata(from, &key, EVP_PKEY_PUBLIC_KEY, params);

  // EVP_DigestVerify takes a DER-encoded signature, so the raw 32-byte r and 32-byte s halves are
  // first turned into big numbers and then encoded; ECDSA_SIG_set0 hands both numbers to sig,
  // which frees them.
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(signature.data(), 32, nullptr),
                 BN_bin2bn(signature.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int der_length = i2d_ECDSA_SIG(sig, &der);

  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key);
  // Hashes the message with SHA-256 and checks the DER signature; only a return of 1 counts as
  // valid, since other values mean a mismatch or an error.
  const bool ok = EVP_DigestVerify(md, der, static_cast<std::size_t>(der_length), message.data(),
                                   message.size()) == 1;
  EVP_MD_CTX_free(md);
  // The DER buffer was allocated by i2d_ECDSA_SIG and so is released with OPENSSL_free.
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(from);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  return ok;
}

// Each message must yield exactly the listed r followed by s, which holds only if the nonce is
// derived from the key and message alone; OpenSSL then confirms the same bytes verify.
TEST(DeterministicSignature, MatchesTheRfc6979VectorsForP256WithSha256) {
  struct Case {
    std::string_view message, r, s;
  };
  const Case cases[] = {
      {"sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
       "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
      {"test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
       "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
  };
  for (const Case& c : cases) {
    // Labels any failure inside the loop with the message being signed.
    SCOPED_TRACE(c.message);
    const Signature signature = sign_deterministic(kRfcKey, bytes_of(c.message));
    const std::string expected = std::string(c.r) + std::string(c.s);
    EXPECT_EQ(std::vector<std::uint8_t>(signature.begin(), signature.end()), from_hex(expected));
    EXPECT_TRUE(verifies(bytes_of(c.message), signature));
  }
}

// Fixed request fields for the signing tests: the query and both extras are empty, and body_digest
// is the SHA-256 hex of an empty body.
SigningFields download_fields() {
  return {.environment = "local",
          .device = "device-7",
          .time = "1700000000",
          .nonce = "AAAAAAAAAAAAAAAAAAAAAAAA",
          .method = "GET",
          .path = "/v1/downloads/abc",
          .query = "",
          .body_digest = dunverra_core::hash::sha256_bytes("").to_hex(),
          .first_extra = "",
          .second_extra = ""};
}

TEST(CanonicalText, IsTheTagAndTenLinesWithEmptyLinesForEmptyFields) {
  const std::string empty_digest = dunverra_core::hash::sha256_bytes("").to_hex();
  // The tag and the ten fields are joined by newlines with none at the end: eleven parts and ten
  // newlines. The empty query therefore shows as an empty line, and the text ends in the digest, a
  // newline, the empty first extra and a last newline before the empty second extra.
  EXPECT_EQ(canonical_text(kTestDownloadScheme, download_fields()),
            "DUNVERRA-TESTDL-V1\nlocal\ndevice-7\n1700000000\nAAAAAAAAAAAAAAAAAAAAAAAA\nGET\n"
            "/v1/downloads/abc\n\n" +
                empty_digest + "\n\n");
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void; the flag picks the scheme the key signs under.
DeviceSigner software_signer(bool test_download) {
  auto signer = DeviceSigner::with_software_key("device-7", kRfcKey, test_download);
  EXPECT_TRUE(signer.has_value());
  return std::move(*signer);
}

TEST(DeviceSigner, SignsTheCanonicalTextDeterministicallyUnderTheKeysSchemeTag) {
  for (bool test_download : {true, false}) {
    const DeviceSigner signer = software_signer(test_download);
    const auto fields = download_fields();
    const auto first = signer.sign(fields);
    ASSERT_TRUE(first.has_value());
    // Signing the same fields twice must give the same text, because the signature is
    // deterministic.
    EXPECT_EQ(first, signer.sign(fields));
    // 64 signature bytes in unpadded base64url take 86 characters: 512 bits at 6 bits per
    // character, rounded up.
    ASSERT_EQ(first->size(), 86u);
    const auto raw = base64url_decode(*first);
    Signature signature{};
    std::copy(raw.begin(), raw.end(), signature.begin());
    // True signs under the test-download tag and false under the admin tag, so the signature
    // verifies only against canonical text built with the matching tag.
    const std::string tag = test_download ? "DUNVERRA-TESTDL-V1" : "DUNVERRA-ADMIN-V1";
    EXPECT_TRUE(verifies(bytes_of(canonical_text(tag, fields)), signature));
  }
}

// True when every character is in the base64url alphabet, which includes an empty text.
bool all_base64url(std::string_view text) {
  return text.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string_view::npos;
}

TEST(DeviceSigner, HeadersCarryDeviceTimeFreshNonceDigestAndAVerifyingSignature) {
  const DeviceSigner signer = software_signer(true);
  const std::string digest = dunverra_core::hash::sha256_bytes("").to_hex();
  std::set<std::string> nonces;
  for (int i = 0; i < 3; ++i) {
    // The last argument becomes the timestamp header "0", and the two nullopt arguments are signed
    // as the empty first and second extras, as the fields rebuilt below show.
    const auto headers = signer.headers("staging", "GET", "/v1/downloads/g", "", digest,
                                        std::nullopt, std::nullopt, 0);
    ASSERT_TRUE(headers.has_value());
    ASSERT_EQ(headers->size(), 5u);
    const auto& nonce = (*headers)[2].second;
    const auto& signature = (*headers)[4].second;
    EXPECT_THAT(
        *headers,
        ElementsAre(Pair("x-dunverra-device", "device-7"), Pair("x-dunverra-timestamp", "0"),
                    Pair("x-dunverra-nonce", nonce), Pair("x-dunverra-content-sha256", digest),
                    Pair("x-dunverra-signature", signature)));
    // 24 base64url characters carry 18 bytes with no padding.
    EXPECT_EQ(nonce.size(), 24u);
    EXPECT_TRUE(all_base64url(nonce));
    EXPECT_EQ(signature.size(), 86u);
    EXPECT_TRUE(all_base64url(signature));
    nonces.insert(nonce);

    // Rebuilds the signed fields from the returned headers; the signature verifies only if the
    // signer used exactly this nonce, time "0" and empty extras.
    SigningFields fields{.environment = "staging",
                         .device = "device-7",
                         .time = "0",
                         .nonce = nonce,
                         .method = "GET",
                         .path = "/v1/downloads/g",
                         .query = "",
                         .body_digest = digest,
                         .first_extra = "",
                         .second_extra = ""};
    const auto raw = base64url_decode(signature);
    Signature decoded{};
    std::copy(raw.begin(), raw.end(), decoded.begin());
    EXPECT_TRUE(verifies(bytes_of(canonical_text(kTestDownloadScheme, fields)), decoded));
  }
  // Each of the three calls drew a fresh nonce, so no two matched.
  EXPECT_EQ(nonces.size(), 3u);
}

// Key-store double that records the label and message of each sign call, keeping the message bytes
// as text, and always returns the answer given at construction.
class RecordingStore : public DeviceKeyStore {
 public:
  explicit RecordingStore(tl::expected<Signature, SignerError> answer)
      : answer_(std::move(answer)) {}
  tl::expected<Signature, SignerError> sign(std::string_view label,
                                            std::span<const std::uint8_t> message) override {
    calls.emplace_back(std::string(label),
                       std::string(reinterpret_cast<const char*>(message.data()), message.size()));
    return answer_;
  }
  // Public so a test can read the recorded calls after the store has moved into a signer.
  std::vector<std::pair<std::string, std::string>> calls;

 private:
  tl::expected<Signature, SignerError> answer_;
};

TEST(DeviceSigner, AKeyStoreSignsTheCanonicalTextUnderItsLabelAndItsErrorPassesThrough) {
  Signature fixed{};
  fixed.fill(0xFB);
  auto store = std::make_unique<RecordingStore>(fixed);
  // Kept before ownership moves into the signer, so the calls can be read while the signer still
  // holds the store.
  RecordingStore* seen = store.get();
  const auto signer =
      DeviceSigner::with_key_store("device-7", "key-label", std::move(store), false);
  const auto signature = signer.sign(download_fields());
  ASSERT_TRUE(signature.has_value());
  // The signer returns the store's 64 bytes unchanged, only base64url-encoded.
  EXPECT_EQ(base64url_decode(*signature), std::vector<std::uint8_t>(64, 0xFB));
  ASSERT_EQ(seen->calls.size(), 1u);
  EXPECT_EQ(seen->calls[0].first, "key-label");
  // With the flag false, the store receives the canonical text under the admin scheme.
  EXPECT_EQ(seen->calls[0].second, canonical_text(kAdminScheme, download_fields()));

  // This store answers with an error, and headers fails with a message that puts "device key
  // store: " before the platform error's own text.
  const auto refusing = DeviceSigner::with_key_store(
      "device-7", "key-label",
      std::make_unique<RecordingStore>(tl::unexpected(SignerError{SignerError::KeyStore{
          dunverra_core::platform::PlatformError::failed("Keychain read", "locked")}})),
      true);
  const auto failed = refusing.headers("local", "POST", "/v1/downloads/authorize", "", "d",
                                       std::nullopt, std::nullopt, 5);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "device key store: Keychain read failed: locked");
}

TEST(DeviceSigner, RefusesAScalarOutsideTheGroupOrder) {
  const PrivateScalar zero{};
  const PrivateScalar order =
      array_from_hex<32>("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  // Zero and the 32-byte scalar named order are both refused at construction, with the same
  // message.
  for (const auto& key : {zero, order}) {
    const auto signer = DeviceSigner::with_software_key("d", key, true);
    ASSERT_FALSE(signer.has_value());
    EXPECT_EQ(signer.error().message(),
              "not a DUNVERRA device key: the private key is not a P-256 scalar");
  }
}

TEST(SignerError, DisplaysItsFixedTexts) {
  // Each error kind puts a fixed prefix before the detail it carries; KeyMismatch carries none.
  EXPECT_EQ(SignerError{SignerError::ReadKey{"No such file or directory"}}.message(),
            "cannot read the device key: No such file or directory");
  EXPECT_EQ(SignerError{SignerError::KeyMismatch{}}.message(),
            "the public key of the file does not match its private key");
  EXPECT_EQ(SignerError{SignerError::NonceUnavailable{"boom"}}.message(),
            "no randomness for the nonce: boom");
}

}  // namespace
}  // namespace dunverra_cloud::signer
