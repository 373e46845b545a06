// A program runner that starts nothing: it records each call and answers what
// the test queued.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "dunverra/core/platform/process.hpp"

namespace dunverra_core::platform::testing {

struct RecordedRun {
  std::string program;
  std::vector<std::string> args;
  process::ProgramOptions options;
};

class FakeRunner final : public process::ProgramRunner {
 public:
  tl::expected<process::ProgramRun, std::error_code> run(
      const std::string& program, const std::vector<std::string>& args,
      const process::ProgramOptions& options) override {
    runs.push_back({program, args, options});
    if (answers.empty()) return process::ProgramRun{process::ProgramExit{}, ""};
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<RecordedRun> runs;
  std::deque<tl::expected<process::ProgramRun, std::error_code>> answers;
};

}  // namespace dunverra_core::platform::testing
