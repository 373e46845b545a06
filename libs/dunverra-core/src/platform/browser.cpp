/*
 * Opens a URL by running the opener program with its leading arguments followed by the URL. It
 * runs only after browser_url_allowed accepts the URL. A runner failure and a non-success exit
 * both become a PlatformError; a run that reports no exit status counts as success.
 */
#include "dunverra/core/platform/browser.hpp"

namespace dunverra_core::platform::browser {

tl::expected<void, PlatformError> open_url(std::string_view url, const Opener& opener,
                                           process::ProgramRunner& runner) {
  if (!browser_url_allowed(url)) {
    return tl::unexpected(
        PlatformError::failed("open_url", "only https or loopback http addresses"));
  }
  std::vector<std::string> args = opener.leading_args;
  args.emplace_back(url);
  auto run = runner.run(opener.program, args, opener.options);
  if (!run) return tl::unexpected(PlatformError::failed("open", run.error().message()));
  // No exit status counts as success.
  if (run->exit && !run->exit->success()) {
    return tl::unexpected(PlatformError::failed("open", "exit status " + run->exit->describe()));
  }
  return {};
}

}  // namespace dunverra_core::platform::browser
