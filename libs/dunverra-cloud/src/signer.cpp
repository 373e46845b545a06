/*
 * Signs API requests with a device's P-256 key, held either as a software scalar or inside a
 * DeviceKeyStore under a label. headers draws a fresh random nonce, collects the request fields
 * into SigningFields, and calls sign. sign joins the scheme and fields into newline-separated
 * canonical text and signs it. Software keys go through sign_deterministic, which hashes with
 * SHA-256, derives nonces per RFC 6979 in NonceGenerator, and builds a raw r-then-s signature in
 * try_sign. Secret values live in secure BIGNUMs and in buffers wiped with OPENSSL_cleanse.
 */
#include "dunverra/cloud/signer.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "dunverra/core/hash.hpp"
#include "dunverra/core/overloaded.hpp"
#include "support.hpp"

namespace dunverra_cloud::signer {
namespace {

// 32 bytes is both the width of a P-256 scalar and the length of a SHA-256 digest; a raw signature
// is r followed by s, 64 bytes.
constexpr std::size_t kScalarSize = 32;
// 18 is a multiple of 3, so the base64url nonce has no padding and is 24 characters long.
constexpr std::size_t kNonceBytes = 18;
using Block = std::array<std::uint8_t, kScalarSize>;

using dunverra_core::Overloaded;

struct BnFree {
  // BN_clear_free wipes the number before freeing it, unlike BN_free.
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn secure_bn() {
  // Allocates from the OpenSSL secure heap when one is configured, for numbers that may hold key
  // material.
  return Bn(BN_secure_new());
}

Bn bn_from(std::span<const std::uint8_t> bytes) {
  Bn n = secure_bn();
  // The bytes are read as a big-endian unsigned integer.
  BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), n.get());
  return n;
}

// The P-256 group and its order, made once; EC_GROUP is safe to share for reading.
struct Curve {
  std::unique_ptr<EC_GROUP, GroupFree> group{EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)};
  const BIGNUM* order() const { return EC_GROUP_get0_order(group.get()); }
};
const Curve& p256() {
  // A function-local static is built once on first use, with thread-safe initialization.
  static const Curve curve;
  return curve;
}

bool in_scalar_range(const BIGNUM* k) {
  // Valid P-256 private keys and nonces lie in [1, n - 1].
  return !BN_is_zero(k) && !BN_is_negative(k) && BN_cmp(k, p256().order()) < 0;
}

Block hmac_sha256(const Block& key, std::span<const std::uint8_t> data) {
  Block out{};
  unsigned int length = 0;
  // SHA-256 HMAC output is exactly 32 bytes, filling the Block.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
       &length);
  return out;
}

// RFC 6979 section 3.2 for qlen = hlen = 256: an HMAC-DRBG seeded with the
// private key and the reduced digest, yielding candidate nonces in turn.
class NonceGenerator {
 public:
  NonceGenerator(const PrivateScalar& key, const Block& reduced_digest) {
    // RFC 6979 steps b to g: V starts as 32 bytes of 0x01 and K as zeros. K and V are then updated
    // with separator 0x00, and again with 0x01.
    v_.fill(0x01);
    k_.fill(0x00);
    reseed(0x00, key, reduced_digest);
    reseed(0x01, key, reduced_digest);
  }
  ~NonceGenerator() {
    OPENSSL_cleanse(k_.data(), k_.size());
    OPENSSL_cleanse(v_.data(), v_.size());
  }

  // The next k in [1, n - 1].
  Bn next() {
    for (;;) {
      // The first call uses V from construction directly. Each later call, whether retrying after
      // a rejected candidate or asking for another nonce, first does step h.3: K = HMAC(K, V ||
      // 0x00), V = HMAC(K, V).
      if (started_) {
        std::vector<std::uint8_t> data(v_.begin(), v_.end());
        data.push_back(0x00);
        k_ = hmac_sha256(k_, data);
        v_ = hmac_sha256(k_, v_);
      }
      started_ = true;
      v_ = hmac_sha256(k_, v_);
      // Because qlen equals hlen, one 32-byte V block is the whole candidate T, with no
      // truncation.
      Bn candidate = bn_from(v_);
      if (in_scalar_range(candidate.get())) return candidate;
    }
  }

 private:
  void reseed(std::uint8_t separator, const PrivateScalar& key, const Block& reduced_digest) {
    std::vector<std::uint8_t> data(v_.begin(), v_.end());
    data.push_back(separator);
    data.insert(data.end(), key.begin(), key.end());
    data.insert(data.end(), reduced_digest.begin(), reduced_digest.end());
    k_ = hmac_sha256(k_, data);
    // The buffer held the private key bytes, so it is wiped before being freed.
    OPENSSL_cleanse(data.data(), data.size());
    v_ = hmac_sha256(k_, v_);
  }

  Block k_{};
  Block v_{};
  // started_ separates the first candidate from the later ones that need the step h.3 update.
  bool started_ = false;
};

// bits2octets: the digest as an integer, reduced once modulo n.
Block reduce_digest(const Block& digest, BN_CTX* ctx) {
  Bn z = bn_from(digest);
  Bn reduced = secure_bn();
  // A 256-bit digest is below 2n, so one reduction leaves it in [0, n - 1].
  BN_nnmod(reduced.get(), z.get(), p256().order(), ctx);
  Block out{};
  // Left-pads with zeros to 32 bytes so small values keep a fixed width.
  BN_bn2binpad(reduced.get(), out.data(), static_cast<int>(out.size()));
  return out;
}

// r = x(kG) mod n and s = k^-1 (e + x r) mod n; false when either is zero.
bool try_sign(BIGNUM* k, const BIGNUM* x, const BIGNUM* e, BN_CTX* ctx, Signature& out) {
  const Curve& curve = p256();
  const BIGNUM* n = curve.order();
  std::unique_ptr<EC_POINT, PointFree> point(EC_POINT_new(curve.group.get()));
  Bn px = secure_bn(), r = secure_bn(), s = secure_bn(), k_inverse = secure_bn();
  // Asks OpenSSL to use constant-time paths for operations on the secret nonce.
  BN_set_flags(k, BN_FLG_CONSTTIME);
  // Computes kG.
  EC_POINT_mul(curve.group.get(), point.get(), k, nullptr, nullptr, ctx);
  EC_POINT_get_affine_coordinates(curve.group.get(), point.get(), px.get(), nullptr, ctx);
  BN_nnmod(r.get(), px.get(), n, ctx);
  if (BN_is_zero(r.get())) return false;
  BN_mod_inverse(k_inverse.get(), k, n, ctx);
  // These three steps compute s = (x*r + e) * k^-1 mod n.
  BN_mod_mul(s.get(), x, r.get(), n, ctx);
  BN_mod_add(s.get(), s.get(), e, n, ctx);
  BN_mod_mul(s.get(), s.get(), k_inverse.get(), n, ctx);
  if (BN_is_zero(s.get())) return false;
  // Both values are big-endian and zero-padded to 32 bytes: r fills bytes 0 to 31 and s fills 32
  // to 63.
  BN_bn2binpad(r.get(), out.data(), kScalarSize);
  BN_bn2binpad(s.get(), out.data() + kScalarSize, kScalarSize);
  return true;
}

}  // namespace

std::string SignerError::message() const {
  return std::visit(
      Overloaded{
          [](const ReadKey& e) { return "cannot read the device key: " + e.io_error; },
          [](const NotDeviceKey& e) { return "not a DUNVERRA device key: " + e.text; },
          [](const KeyMismatch&) {
            return std::string("the public key of the file does not match its private key");
          },
          [](const NonceUnavailable& e) {
            return "no randomness for the nonce: " + e.system_error;
          },
          [](const KeyStore& e) { return "device key store: " + e.error.message(); },
      },
      cause);
}

std::string canonical_text(std::string_view scheme, const SigningFields& f) {
  std::string text(scheme);
  // The scheme comes first, then each of the ten fields on its own line in this fixed order. Empty
  // fields keep their line, so two absent extras end the text with two empty lines.
  for (const std::string* field : {&f.environment, &f.device, &f.time, &f.nonce, &f.method, &f.path,
                                   &f.query, &f.body_digest, &f.first_extra, &f.second_extra}) {
    text += '\n';
    text += *field;
  }
  return text;
}

// With no randomness involved, the same key and message always give the same signature.
Signature sign_deterministic(const PrivateScalar& key, std::span<const std::uint8_t> message) {
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  const auto digest = dunverra_core::hash::sha256_bytes(support::text_of(message));
  const Block& h1 = digest.bytes();
  Bn x = bn_from(key);
  Bn e = bn_from(h1);
  NonceGenerator nonces(key, reduce_digest(h1, ctx.get()));
  Signature signature{};
  // A zero r or s makes try_sign return false, and the next nonce from the generator is tried.
  while (!try_sign(nonces.next().get(), x.get(), e.get(), ctx.get(), signature)) {
  }
  return signature;
}

// The private scalar, wiped when dropped.
struct DeviceSigner::SoftwareKey {
  PrivateScalar scalar;
  // Wipes the scalar before its memory is released.
  ~SoftwareKey() { OPENSSL_cleanse(scalar.data(), scalar.size()); }
};

DeviceSigner::DeviceSigner(std::string device_id,
                           std::variant<std::unique_ptr<SoftwareKey>, StoreKey> key,
                           bool test_download)
    : device_id_(std::move(device_id)), key_(std::move(key)), test_download_(test_download) {}
DeviceSigner::DeviceSigner(DeviceSigner&&) noexcept = default;
DeviceSigner& DeviceSigner::operator=(DeviceSigner&&) noexcept = default;
// Defaulted here, where SoftwareKey is a complete type, because unique_ptr<SoftwareKey> needs the
// full type to destroy it.
DeviceSigner::~DeviceSigner() = default;

tl::expected<DeviceSigner, SignerError> DeviceSigner::with_software_key(std::string device_id,
                                                                        const PrivateScalar& key,
                                                                        bool test_download) {
  // Rejects zero and anything not below the curve order n before storing the key.
  if (!in_scalar_range(bn_from(key).get())) {
    return tl::unexpected(
        SignerError{SignerError::NotDeviceKey{"the private key is not a P-256 scalar"}});
  }
  auto software = std::make_unique<SoftwareKey>();
  software->scalar = key;
  return DeviceSigner(std::move(device_id), std::move(software), test_download);
}

DeviceSigner DeviceSigner::with_key_store(std::string device_id, std::string label,
                                          std::unique_ptr<DeviceKeyStore> store,
                                          bool test_download) {
  return DeviceSigner(std::move(device_id), StoreKey{std::move(label), std::move(store)},
                      test_download);
}

tl::expected<std::vector<Header>, SignerError> DeviceSigner::headers(
    std::string_view environment, std::string_view method, std::string_view path,
    std::string_view query, std::string_view body_digest,
    std::optional<std::string_view> first_extra, std::optional<std::string_view> second_extra,
    std::uint64_t time) const {
  // A fresh random nonce on every call keeps two otherwise identical requests from signing the
  // same text.
  auto random = support::system_random(kNonceBytes);
  if (!random)
    return tl::unexpected(SignerError{SignerError::NonceUnavailable{random.error().message()}});
  SigningFields fields{
      .environment = std::string(environment),
      .device = device_id_,
      .time = std::to_string(time),
      .nonce = support::base64url(*random),
      .method = std::string(method),
      .path = std::string(path),
      .query = std::string(query),
      .body_digest = std::string(body_digest),
      .first_extra = std::string(first_extra.value_or("")),
      .second_extra = std::string(second_extra.value_or("")),
  };
  auto signature = sign(fields);
  if (!signature) return tl::unexpected(std::move(signature.error()));
  // Only device, time, nonce, body digest and signature are sent as headers. Environment, method,
  // path, query and the extras are signed but must be rebuilt by the verifier from the request
  // itself.
  return std::vector<Header>{
      {"x-dunverra-device", device_id_},
      {"x-dunverra-timestamp", fields.time},
      {"x-dunverra-nonce", fields.nonce},
      {"x-dunverra-content-sha256", fields.body_digest},
      {"x-dunverra-signature", std::move(*signature)},
  };
}

tl::expected<std::string, SignerError> DeviceSigner::sign(const SigningFields& fields) const {
  const std::string text = canonical_text(scheme(), fields);
  if (const auto* software = std::get_if<std::unique_ptr<SoftwareKey>>(&key_)) {
    return support::base64url(sign_deterministic((*software)->scalar, support::bytes_of(text)));
  }
  const auto& stored = std::get<StoreKey>(key_);
  // For stored keys the signature format comes from the store; it is base64url-encoded the same
  // way as the software signature.
  auto signature = stored.store->sign(stored.label, support::bytes_of(text));
  if (!signature) return tl::unexpected(std::move(signature.error()));
  return support::base64url(*signature);
}

}  // namespace dunverra_cloud::signer
