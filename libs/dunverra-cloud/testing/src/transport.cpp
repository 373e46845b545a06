#include "dunverra/cloud/testing/transport.hpp"

#include "transport.hpp"

namespace dunverra_cloud::testing {

tl::expected<client::ApiClient, client::ClientError> make_client(std::string_view base,
                                                                 TestTransport transport) {
  auto checked = client::check_base(base);
  if (!checked) return tl::unexpected(checked.error());
  client::detail::TransportSettings settings{transport.connect_timeout, transport.request_timeout,
                                             std::move(transport.extra_ca_pem)};
  auto http = client::detail::HttpClient::create(checked->loopback, std::move(settings));
  if (!http) {
    return tl::unexpected(client::ClientError{client::ClientError::Kind::Build, http.error()});
  }
  return client::ApiClient(std::move(checked->origin), std::move(*http));
}

}  // namespace dunverra_cloud::testing
