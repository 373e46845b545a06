// Test-only construction of an ApiClient: trust a private certificate
// authority besides the system's, and shorter time-outs. The program never
// links this; verification itself cannot be turned off here either.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "dunverra/cloud/client.hpp"

namespace dunverra_cloud::testing {

struct TestTransport {
  std::optional<std::string> extra_ca_pem;
  std::chrono::milliseconds connect_timeout{4000};
  std::chrono::milliseconds request_timeout{30000};
};

// The same base check as ApiClient::create.
tl::expected<client::ApiClient, client::ClientError> make_client(std::string_view base,
                                                                 TestTransport transport);

}  // namespace dunverra_cloud::testing
