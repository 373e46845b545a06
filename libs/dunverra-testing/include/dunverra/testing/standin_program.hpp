// The common part of the local stand-in programs: "--name value" options,
// and serving until SIGINT or SIGTERM.
#pragma once

#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

namespace dunverra_testing {

// Option name ("--port") -> what to do with its value.
using OptionHandlers = std::map<std::string, std::function<void(const std::string&)>, std::less<>>;

// Reads the arguments as "--name value" pairs, in order; a last name without
// a value is ignored. A name without a handler is reported on standard error
// as "unknown option <name>" and gives false.
bool read_options(int argc, char** argv, const OptionHandlers& handlers);

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it
// starts afterwards: only wait_for_stop_signal ever takes them.
void block_stop_signals();
// Waits until SIGINT or SIGTERM arrives; block_stop_signals must come first.
void wait_for_stop_signal();

// Builds a service with `start` (a pointer to it: servers do not move),
// prints its base URL on standard output, and serves until SIGINT or
// SIGTERM: exit status 0. The signals are blocked before the service starts
// its threads. An exception is printed as "<program>: <what>": status 1.
template <class Start>
int serve_until_stopped(std::string_view program, Start start) {
  block_stop_signals();
  try {
    const auto service = start();
    std::cout << service->base_url() << std::endl;
    wait_for_stop_signal();
  } catch (const std::exception& error) {
    std::cerr << program << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace dunverra_testing
