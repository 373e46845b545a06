// dunverra-signin-standin: the sign-in site stand-in as a program, for a
// local run of the launcher built with DUNVERRA_SIGNIN_SITE=http://127.0.0.1:PORT.
//
//   dunverra-signin-standin [--port N] [--account-id UUID] [--email ADDRESS]
//                           [--expires-in SECONDS]
//
// Every authorisation is granted at once to the one configured account.
// Prints its base URL, then runs until interrupted.
#include <memory>
#include <string>

#include "dunverra/standin/signin.hpp"
#include "dunverra/testing/standin_program.hpp"

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  dunverra_standin::signin::Identity identity{"6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6",
                                              "cliente@example.com"};
  std::uint64_t expires_in = 3600;
  const bool read = dunverra_testing::read_options(
      argc, argv,
      {{"--port", [&](const std::string& v) { port = static_cast<std::uint16_t>(std::stoi(v)); }},
       {"--account-id", [&](const std::string& v) { identity.account_id = v; }},
       {"--email", [&](const std::string& v) { identity.email = v; }},
       {"--expires-in", [&](const std::string& v) { expires_in = std::stoull(v); }}});
  if (!read) return 2;

  return dunverra_testing::serve_until_stopped("dunverra-signin-standin", [&] {
    auto standin = std::make_unique<dunverra_standin::signin::SigninStandin>(port);
    standin->set_identity(identity);
    standin->set_expires_in(expires_in);
    return standin;
  });
}
