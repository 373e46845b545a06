// Running a helper program: the interface the platform logic is written
// against, so that its rules can be tested without starting anything.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <tl/expected.hpp>
#include <vector>

namespace dunverra_core::platform::process {

// How a program ended: its exit code, or the signal that ended it.
struct ProgramExit {
  int code = 0;
  int signal = 0;

  bool success() const { return signal == 0 && code == 0; }
  // A program ended by a signal counts as 1.
  int exit_code() const { return signal != 0 ? 1 : code; }
  // "3", or "signal 9 (Killed)".
  std::string describe() const;
  bool operator==(const ProgramExit&) const = default;
};

struct ProgramOptions {
  // Standard error is captured (up to a bounded amount) instead of discarded.
  bool capture_stderr = false;
  // When set, the caller stops waiting after this long and the program is left
  // to finish on its own.
  std::optional<std::chrono::milliseconds> wait_limit;
};

struct ProgramRun {
  // Absent when the wait limit passed while the program was still running.
  std::optional<ProgramExit> exit;
  std::string stderr_output;
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs `program` (looked up on PATH when it has no slash) with `args`, never
  // through a shell. The error is the system's reason it could not be started
  // or waited for.
  virtual tl::expected<ProgramRun, std::error_code> run(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        const ProgramOptions& options) = 0;
};

}  // namespace dunverra_core::platform::process
