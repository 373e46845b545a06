#include "dunverra/testing/private_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace dunverra_testing::private_ca {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("private CA: ") + what);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context names both issuer and subject: "hash" needs the subject's public key, and
  // "keyid:always" needs the issuer's subject key identifier.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "X509V3_EXT_conf_nid");
  // X509_add_ext stores a copy, so the local extension is freed right after.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Signed by `issuer_key`; self-signed when `issuer` is null.
Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                             EVP_PKEY* issuer_key, long serial) {
  Certificate certificate(X509_new(), X509_free);
  X509* x = certificate.get();
  // Version numbers count from zero, so 2 marks an X.509 v3 certificate, which extensions need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // The certificate is valid from one hour before now to seven days (604800 s) ahead, so a client
  // whose clock lags slightly still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* effective_issuer = issuer != nullptr ? issuer : x;
  if (issuer == nullptr) {
    add_extension(x, effective_issuer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, effective_issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The CA carries a subject key identifier because the server certificate's authority key
    // identifier, asked for with keyid:always, fails without one.
    add_extension(x, effective_issuer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(x, effective_issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, effective_issuer, NID_key_usage, "critical,digitalSignature");
    add_extension(x, effective_issuer, NID_ext_key_usage, "serverAuth");
    add_extension(x, effective_issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(x, effective_issuer, NID_authority_key_identifier, "keyid:always");
  }
  check(X509_sign(x, issuer_key, EVP_sha256()) > 0, "X509_sign");
  return certificate;
}

std::string pem_of(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM_write_bio_X509");
  char* data = nullptr;
  // The BIO owns this buffer and does not NUL-terminate it, so the returned length is used and the
  // bytes are copied before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // With no cipher and no passphrase, the key is written unencrypted.
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

PrivateCa make() {
  Key ca_key = make_key();
  Certificate ca = make_certificate(ca_key.get(), "Dunverra Test CA", nullptr, ca_key.get(), 1);
  Key server_key = make_key();
  Certificate server = make_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2);
  // The CA key is dropped here, so nothing more can be signed with this CA afterwards.
  return PrivateCa{pem_of(ca.get()), {pem_of(server.get()), pem_of(server_key.get())}};
}

}  // namespace dunverra_testing::private_ca
