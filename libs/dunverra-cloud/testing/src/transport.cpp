/*
 * Forwards the test settings to `detail::make_api_client`: connect timeout, request timeout, then
 * the optional extra CA PEM, which is moved.
 */
#include "dunverra/cloud/testing/transport.hpp"

#include "transport.hpp"

namespace dunverra_cloud::testing {

tl::expected<client::ApiClient, client::ClientError> make_client(std::string_view base,
                                                                 TestTransport transport) {
  return client::detail::make_api_client(
      base,
      {transport.connect_timeout, transport.request_timeout, std::move(transport.extra_ca_pem)});
}

}  // namespace dunverra_cloud::testing
