/*
 * Tests SpawnRunner, which runs a program with an argument vector and reports a ProgramRun. The
 * ProgramRun carries an optional exit status, absent when the wait limit passes first, and stderr
 * when capture is asked for. Small shell scripts written into a temporary folder act as the
 * programs. The tests check exit codes and signals, arguments passed verbatim with no shell, a
 * missing program, and reaping of a program left running past its limit. They also check that a
 * descriptor open in the test does not reach the child.
 */
#include "dunverra/core/platform/linux_host/spawn.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "dunverra/testing/temp_dir.hpp"
#include "platform/linux_host/recording_opener.hpp"

namespace dunverra_core::platform::linux_host {
namespace {

namespace fs = std::filesystem;
using process::ProgramExit;
using process::ProgramOptions;
using testing::write_script;

class SpawnTest : public ::testing::Test {
 protected:
  // Writes an executable /bin/sh script into the test's folder and returns its path, for passing
  // to the runner.
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = dir.path() / name;
    write_script(path, body);
    return path;
  }
  dunverra_testing::TempDir dir;
  SpawnRunner runner;
};

TEST_F(SpawnTest, ReportsExitCodesSignalsAndCapturedErrors) {
  const auto exits = runner.run(script("exit", "echo out; echo 'went wrong' >&2; exit 3\n"), {},
                                {.capture_stderr = true, .wait_limit = std::nullopt});
  ASSERT_TRUE(exits);
  EXPECT_EQ(exits->exit, (ProgramExit{3, 0}));
  // Only stderr is captured; the "out" line written to stdout does not appear in it.
  EXPECT_EQ(exits->stderr_output, "went wrong\n");

  // Default options capture nothing and wait without a limit.
  const auto killed = runner.run(script("kill", "kill -9 $$\n"), {}, {});
  ASSERT_TRUE(killed && killed->exit);
  EXPECT_EQ(killed->exit->signal, 9);
  // A program killed by a signal still reports exit code 1.
  EXPECT_EQ(killed->exit->exit_code(), 1);
  EXPECT_EQ(killed->exit->describe(), "signal 9 (Killed)");
}

TEST_F(SpawnTest, ArgumentsArriveVerbatimWithoutAShell) {
  const fs::path out = dir.path() / "args";
  // Command substitution, a space, shell separators, an empty string and a leading dash: each must
  // arrive unchanged as one argument.
  const std::vector<std::string> args{"$(touch pwned)", "a b", "`id`;|&", "", "-x"};
  const auto run = runner.run(
      script("record", "cd '" + dir.path().string() + "' && printf '%s\\0' \"$@\" > args\n"), args,
      {});
  ASSERT_TRUE(run && run->exit && run->exit->success());
  std::string expected;
  for (const auto& arg : args) expected += arg + '\0';
  EXPECT_EQ(testing::read_file(out), expected);
  // No file was created, so no shell expanded the arguments.
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST_F(SpawnTest, MissingProgramIsAnError) {
  // A program that does not exist is a run error (ENOENT), not an exit status.
  const auto run = runner.run((dir.path() / "nothing-here").string(), {}, {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), std::errc::no_such_file_or_directory);
}

TEST_F(SpawnTest, StopsWaitingAtTheLimitAndReapsTheProgramLater) {
  const fs::path done = dir.path() / "done";
  const auto started = std::chrono::steady_clock::now();
  const auto run =
      runner.run(script("slow", "sleep 3; touch '" + done.string() + "'\n"), {},
                 {.capture_stderr = true, .wait_limit = std::chrono::milliseconds(200)});
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->exit.has_value());
  // A 2.5 s bound leaves room for a slow machine while still proving the runner did not wait the
  // full 3 s.
  EXPECT_LT(waited, std::chrono::milliseconds(2500));  // the program runs for 3 s
  // The program was left running, and once it ends nothing of it is left:
  // both waited for with a generous deadline, the machine may be busy.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fs::exists(done));
  // Looked at without reaping: a child of this process, ended or not, is
  // one the runner has not reaped.
  const auto no_child_left = [] {
    siginfo_t info{};
    // WNOWAIT only looks, and WNOHANG keeps the call from blocking; ECHILD means the process has
    // no children left at all, ended or running.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
  };
  while (!no_child_left() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(no_child_left()) << "a child is still waiting to be reaped";
}

TEST_F(SpawnTest, NoDescriptorButTheStandardOnesReachesTheProgram) {
  testing::RecordingOpener opener;
  // Run by name, so PATH, which the opener set, decides which program runs.
  const auto run = runner.run("xdg-open", {"https://dunverra.com"}, {});
  ASSERT_TRUE(run && run->exit && run->exit->success());
  EXPECT_TRUE(opener.ran());
  EXPECT_FALSE(opener.saw_leaked_descriptor());
}

}  // namespace
}  // namespace dunverra_core::platform::linux_host
