// A stand-in "xdg-open" put first on PATH for one test: it records its
// arguments, reports a descriptor it should never have received, and exits
// with the code the test chooses.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/scoped_env.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_core::platform::testing {

inline void write_script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

using dunverra_testing::read_file;

class RecordingOpener {
 public:
  // A descriptor open in the test without close-on-exec.
  static constexpr int kLeakProbeFd = 50;

  explicit RecordingOpener(int exit_code = 0, const std::string& extra = "")
      : path_("PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin") {
    std::filesystem::create_directories(dir_.path() / "bin");
    const std::string out = dir_.path().string();
    write_script(dir_.path() / "bin" / "xdg-open",
                 "printf '%s\\0' \"$@\" > '" + out + "/args'\n" + "[ -e /proc/$$/fd/" +
                     std::to_string(kLeakProbeFd) + " ] && touch '" + out + "/leaked'\n" + extra +
                     "exit " + std::to_string(exit_code) + "\n");
    const int fd = ::open("/dev/null", O_RDONLY);
    ::dup2(fd, kLeakProbeFd);
    ::close(fd);
  }
  ~RecordingOpener() { ::close(kLeakProbeFd); }

  bool ran() const { return std::filesystem::exists(dir_.path() / "args"); }
  bool saw_leaked_descriptor() const { return std::filesystem::exists(dir_.path() / "leaked"); }
  std::vector<std::string> args() const {
    std::vector<std::string> args;
    std::istringstream in(read_file(dir_.path() / "args"));
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }

 private:
  dunverra_testing::TempDir dir_{"dunverra-opener"};
  dunverra_testing::ScopedEnv path_;
};

}  // namespace dunverra_core::platform::testing
