// Starts helper programs with posix_spawn: an argument list, never a shell;
// standard input and output on the null device; no descriptor of this process
// but the three standard ones reaches the child.
#pragma once

#include "dunverra/core/platform/process.hpp"

namespace dunverra_core::platform::linux_host {

class SpawnRunner final : public process::ProgramRunner {
 public:
  // A program still running when its wait limit passes is reaped later by a
  // detached thread, so it never stays a zombie.
  tl::expected<process::ProgramRun, std::error_code> run(
      const std::string& program, const std::vector<std::string>& args,
      const process::ProgramOptions& options) override;
};

}  // namespace dunverra_core::platform::linux_host
