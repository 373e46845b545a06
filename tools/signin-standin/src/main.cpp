// dunverra-signin-standin: the sign-in site stand-in as a program, for a
// local run of the launcher built with DUNVERRA_SIGNIN_SITE=http://127.0.0.1:PORT.
//
//   dunverra-signin-standin [--port N] [--account-id UUID] [--email ADDRESS]
//                           [--expires-in SECONDS]
//
// Every authorisation is granted at once to the one configured account.
// Prints its base URL, then runs until interrupted.
#include <signal.h>

#include <iostream>
#include <string>

#include "dunverra/standin/signin.hpp"

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  dunverra_standin::signin::Identity identity{"6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6",
                                              "cliente@example.com"};
  std::uint64_t expires_in = 3600;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--port") {
      port = static_cast<std::uint16_t>(std::stoi(argv[i + 1]));
    } else if (option == "--account-id") {
      identity.account_id = argv[i + 1];
    } else if (option == "--email") {
      identity.email = argv[i + 1];
    } else if (option == "--expires-in") {
      expires_in = std::stoull(argv[i + 1]);
    } else {
      std::cerr << "unknown option " << option << "\n";
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads start

  try {
    dunverra_standin::signin::SigninStandin standin(port);
    standin.set_identity(identity);
    standin.set_expires_in(expires_in);
    std::cout << standin.base_url() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& error) {
    std::cerr << "dunverra-signin-standin: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
