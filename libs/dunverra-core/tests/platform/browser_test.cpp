/*
 * Tests open_url, which checks an address and then starts a configured opener program through a
 * ProgramRunner, turning how that program ended into success or a PlatformError message.
 * FakeRunner records each run and returns queued answers instead of starting anything.
 */
#include "dunverra/core/platform/browser.hpp"

#include <gtest/gtest.h>

#include "platform/fake_runner.hpp"

namespace dunverra_core::platform::browser {
namespace {

using process::ProgramExit;
using process::ProgramRun;

// The opener's program and the fixed arguments that go before the address; the third member is
// left empty.
const Opener kOpener{"/usr/bin/open", {"-u"}, {}};

TEST(OpenUrl, RefusedAddressStartsNothing) {
  testing::FakeRunner runner;
  const auto opened = open_url("http://localhost:1/callback", kOpener, runner);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "open_url failed: only https or loopback http addresses");
  // A refused address never reaches the runner.
  EXPECT_TRUE(runner.runs.empty());
}

TEST(OpenUrl, PassesTheAddressAsOneArgumentAfterTheOpenersOwn) {
  testing::FakeRunner runner;
  // Shell metacharacters; they stay harmless only because no shell parses the argument list.
  const std::string url = "https://dunverra.com/$(touch${IFS}x);`id`|&<>'\"";
  ASSERT_TRUE(open_url(url, kOpener, runner));
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].program, "/usr/bin/open");
  // The whole address is one argv element after "-u", byte for byte.
  EXPECT_EQ(runner.runs[0].args, (std::vector<std::string>{"-u", url}));
}

TEST(OpenUrl, MapsHowTheOpenerEnded) {
  struct Case {
    tl::expected<ProgramRun, std::error_code> answer;
    std::optional<std::string> error;
  };
  // Each answer is what the opener run returns; an empty error means open_url must succeed. A run
  // with no exit yet counts as success, and a signal is reported by number and name.
  const Case cases[] = {
      {ProgramRun{ProgramExit{0, 0}, ""}, std::nullopt},
      {ProgramRun{std::nullopt, ""}, std::nullopt},  // still running after the wait
      {ProgramRun{ProgramExit{4, 0}, ""}, "open failed: exit status 4"},
      {ProgramRun{ProgramExit{0, 9}, ""}, "open failed: exit status signal 9 (Killed)"},
      {tl::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)),
       "open failed: No such file or directory"},
  };
  for (const Case& c : cases) {
    // A fresh runner per case, so queued answers never carry over.
    testing::FakeRunner runner;
    runner.answers.push_back(c.answer);
    const auto opened = open_url("https://dunverra.com", kOpener, runner);
    if (c.error) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().message(), *c.error);
    } else {
      EXPECT_TRUE(opened);
    }
  }
}

}  // namespace
}  // namespace dunverra_core::platform::browser
