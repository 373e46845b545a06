/*
 * Helpers for test programs: read_options feeds "name value" argument pairs to handlers, and the
 * two signal functions let the main thread park until SIGINT or SIGTERM arrives.
 */
#include "dunverra/testing/standin_program.hpp"

#include <pthread.h>
#include <signal.h>

namespace dunverra_testing {
namespace {

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

bool read_options(int argc, char** argv, const OptionHandlers& handlers) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const auto handler = handlers.find(std::string_view(argv[i]));
    if (handler == handlers.end()) {
      std::cerr << "unknown option " << argv[i] << "\n";
      return false;
    }
    handler->second(argv[i + 1]);
  }
  return true;
}

void block_stop_signals() {
  const sigset_t signals = stop_signals();
  // Must run before threads start, since new threads inherit the mask; sigwait needs the signals
  // blocked in every thread.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void wait_for_stop_signal() {
  const sigset_t signals = stop_signals();
  int received = 0;
  sigwait(&signals, &received);
}

}  // namespace dunverra_testing
