/*
 * Formats an exit as the bare code, or as the signal number with its system description, falling
 * back when none exists.
 */
#include "dunverra/core/platform/process.hpp"

#include <string.h>

namespace dunverra_core::platform::process {

std::string ProgramExit::describe() const {
  if (signal == 0) return std::to_string(code);
  const char* name = ::strsignal(signal);
  return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
}

}  // namespace dunverra_core::platform::process
