// A certificate authority made up at test time, and a server certificate it
// signs for 127.0.0.1 and localhost: no system trust store knows it.
#pragma once

#include <string>

#include "dunverra/testing/http_server.hpp"

namespace dunverra_testing::private_ca {

struct PrivateCa {
  std::string certificate_pem;      // the authority's own certificate
  http_server::TlsIdentity server;  // leaf for 127.0.0.1 and localhost, signed by it
};

// Fresh P-256 keys on every call. Throws when OpenSSL fails.
PrivateCa make();

}  // namespace dunverra_testing::private_ca
