// Handing an address to the system browser through the platform's opener
// program, after the address check.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/core/platform.hpp"
#include "dunverra/core/platform/process.hpp"

namespace dunverra_core::platform::browser {

// The opener program and the arguments that come before the address.
struct Opener {
  std::string program;
  std::vector<std::string> leading_args;
  process::ProgramOptions options;
};

// Refuses an address `browser_url_allowed` refuses before anything starts;
// otherwise runs the opener with the address as its last argument. An opener
// still running when its wait limit passes has taken the address: success.
tl::expected<void, PlatformError> open_url(std::string_view url, const Opener& opener,
                                           process::ProgramRunner& runner);

}  // namespace dunverra_core::platform::browser
