/*
 * Drives MockDownloads, a simulated download queue, using only the millisecond timestamps passed
 * to advance, so each phase change can be checked at an exact instant. A task goes from Queued
 * through Downloading, Verifying and Installing to Completed. One task downloads at a time, and
 * the next queued one takes over in the millisecond the previous one finishes. At the default rate
 * 104,857,600 bytes take 2,500 ms, verification 1,200 ms and installation 1,500 ms, so a lone task
 * completes at 5,200 ms. Pause, resume, cancel, offline advances, injected failures and the dto
 * view are checked against that schedule.
 */
#include "dunverra/mock/downloads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dunverra_ipc::launcher::DownloadError;
using dunverra_ipc::launcher::DownloadKind;
using dunverra_ipc::launcher::DownloadState;
using dunverra_mock::Completed;
using dunverra_mock::StartRequest;
using dunverra_mock::downloads::DEFAULT_RATE;
using dunverra_mock::downloads::MockDownloads;

constexpr std::uint64_t HUNDRED_MIB = 104'857'600;  // 2,500 ms at the default rate

// The parse result is dereferenced unchecked, so only well-formed version text may be passed here.
dunverra_core::version::Version version(const char* text) {
  return *dunverra_core::version::parse_version(text);
}

// Every request is an install of version 1.2.0 titled after the product id. The two flags arm the
// injected download or verification failure for that task alone.
StartRequest request(const std::string& product_id, std::uint64_t size, bool fail_download = false,
                     bool fail_verification = false) {
  StartRequest r;
  r.product_id = product_id;
  r.title = "Titolo " + product_id;
  r.version = version("1.2.0");
  r.kind = DownloadKind::Install;
  r.size_bytes = size;
  r.fail_download = fail_download;
  r.fail_verification = fail_verification;
  return r;
}

// at() throws on an index past the end, so a missing task becomes a test error. Indices follow the
// engine's list order, which shifts when a task is removed.
const dunverra_mock::downloads::MockTask& task(const MockDownloads& engine, std::size_t index) {
  return engine.tasks().at(index);
}

// Whatever the tick period, the first task takes 2,500 + 1,200 + 1,500 ms and
// the second starts downloading at the very millisecond the first completed:
// at 10 s it has had 4,800 ms of transfer.
TEST(MockDownloads, ExactTimingsWhateverTheTickPeriod) {
  // Periods both shorter and longer than the 5,200 ms schedule, including 5,200, which lands
  // exactly on completion, and 10,000, which overshoots the 10 s end.
  for (const std::uint64_t period : {25u, 400u, 1000u, 5200u, 10000u}) {
    SCOPED_TRACE(period);
    MockDownloads engine(0);
    engine.start(request("demo-a", HUNDRED_MIB));
    engine.start(request("demo-b", 1'073'741'824));
    std::vector<std::uint64_t> completed_at;
    for (std::uint64_t tick = period;; tick += period) {
      // The last tick is clamped to 10,000 ms so every period ends the run at the same instant.
      // For example, period 5,200 goes from 5,200 straight to 10,000.
      const std::uint64_t now = std::min<std::uint64_t>(tick, 10'000);
      // Only demo-a can complete, because demo-b's 1,073,741,824 bytes need 25,600 ms of transfer.
      for (const Completed& done : engine.advance(now, false)) {
        EXPECT_EQ(done, (Completed{"demo-a", version("1.2.0")}));
        completed_at.push_back(now);
      }
      if (now == 10'000) break;
    }
    // Completion is reported on the first tick at or after 5,200 ms, which is ceil(5,200 / period)
    // * period: 6,000 for a 1,000 ms period and 10,000 for a 10,000 ms one.
    const std::uint64_t first_tick_after = (5'200 + period - 1) / period * period;
    EXPECT_EQ(completed_at, std::vector<std::uint64_t>{first_tick_after});
    EXPECT_EQ(task(engine, 0).state, DownloadState::Completed);
    EXPECT_EQ(task(engine, 1).state, DownloadState::Downloading);
    EXPECT_EQ(task(engine, 1).bytes_done, 201'326'592u);  // 4,800 ms at 41,943,040 B/s
    // Although completion may be noticed late, demo-b's download is dated from 5,200 and not from
    // the tick that noticed it.
    EXPECT_EQ(task(engine, 1).phase_started_ms, 5'200u);
  }
}

TEST(MockDownloads, PhasesChangeAtTheirExactMillisecond) {
  struct Step {
    std::uint64_t now;
    DownloadState state;
    std::uint64_t bytes_done;
  };
  // Each pair of steps checks the millisecond before a boundary and the boundary itself. The
  // boundaries are 2,500, then 2,500 + 1,200 = 3,700, then 3,700 + 1,500 = 5,200. At 2,475 ms the
  // bytes are 2,475 × 41,943.04 = 103,809,024.
  const std::vector<Step> steps{
      {2'475, DownloadState::Downloading, 103'809'024},  // ticks on multiples of 25 ms count exact
                                                         // bytes
      {2'500, DownloadState::Verifying, HUNDRED_MIB},
      {3'699, DownloadState::Verifying, HUNDRED_MIB},
      {3'700, DownloadState::Installing, HUNDRED_MIB},
      {5'199, DownloadState::Installing, HUNDRED_MIB},
      {5'200, DownloadState::Completed, HUNDRED_MIB},
  };
  MockDownloads engine(0);
  engine.start(request("demo-a", HUNDRED_MIB));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now);
    engine.advance(step.now, false);
    EXPECT_EQ(task(engine, 0).state, step.state);
    EXPECT_EQ(task(engine, 0).bytes_done, step.bytes_done);
  }
}

TEST(MockDownloads, InjectedDownloadFailureAtTwoFifthsThenResume) {
  MockDownloads engine(0);
  // The fail point is 104,857,600 × 2 / 5 = 41,943,040 bytes, reached at exactly 1,000 ms. At 975
  // ms only 40,894,464 bytes are done.
  engine.start(request("demo-a", HUNDRED_MIB, /*fail_download=*/true));
  engine.advance(975, false);
  EXPECT_EQ(task(engine, 0).state, DownloadState::Downloading);
  engine.advance(1'000, false);
  EXPECT_EQ(task(engine, 0).state, DownloadState::Failed);
  EXPECT_EQ(task(engine, 0).error, DownloadError::Network);
  EXPECT_EQ(task(engine, 0).bytes_done, 41'943'040u);

  // Resume keeps the bytes already done and clears the network error.
  const auto resumed = engine.resume("task-1");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->state, DownloadState::Downloading);
  EXPECT_EQ(resumed->error, std::nullopt);
  EXPECT_EQ(resumed->bytes_done, 41'943'040u);
  // The rest (1,500 ms), verification and installation; the fail point is gone.
  EXPECT_TRUE(engine.advance(5'199, false).empty());
  // The remaining 62,914,560 bytes take 1,500 ms from 1,000. Adding 1,200 + 1,500 puts completion
  // at 1,000 + 4,200 = 5,200.
  EXPECT_EQ(engine.advance(5'200, false).size(), 1u);
}

TEST(MockDownloads, EmptyPackageCountsOneByteAndFailsAtOnce) {
  MockDownloads engine(100);
  // A zero-byte request is reported with a one-byte total. Two fifths of one byte rounds down to
  // zero, so the first advance fails the task before any byte counts.
  const auto view = engine.start(request("demo-a", 0, /*fail_download=*/true));
  EXPECT_EQ(view.bytes_total, 1u);
  engine.advance(100, false);
  EXPECT_EQ(task(engine, 0).state, DownloadState::Failed);
  EXPECT_EQ(task(engine, 0).error, DownloadError::Network);
  EXPECT_EQ(task(engine, 0).bytes_done, 0u);
}

TEST(MockDownloads, LongSilenceCompletesTasksBackToBackInStartOrder) {
  MockDownloads engine(0);
  EXPECT_EQ(engine.start(request("demo-a", HUNDRED_MIB)).state, DownloadState::Downloading);
  EXPECT_EQ(engine.start(request("demo-b", HUNDRED_MIB)).state, DownloadState::Queued);
  // One long advance runs both schedules back to back. demo-a completes at 5,200, and demo-b
  // downloads until 7,700, verifies until 8,900 and completes at 10,400. Completions come back in
  // start order.
  const auto done = engine.advance(20'000, false);
  EXPECT_EQ(done,
            (std::vector<Completed>{{"demo-a", version("1.2.0")}, {"demo-b", version("1.2.0")}}));
  EXPECT_EQ(task(engine, 1).phase_started_ms, 5'200u + 3'700u);  // installing began
}

TEST(MockDownloads, OfflineFailsQueuedAndDownloadingButNotVerifying) {
  MockDownloads transferring(0);
  transferring.start(request("demo-a", HUNDRED_MIB));
  transferring.start(request("demo-b", HUNDRED_MIB));
  // The offline flag fails both the downloading task and the queued one with a network error.
  transferring.advance(1'000, true);
  for (const std::size_t index : {0u, 1u}) {
    EXPECT_EQ(task(transferring, index).state, DownloadState::Failed);
    EXPECT_EQ(task(transferring, index).error, DownloadError::Network);
  }

  MockDownloads verifying(0);
  // 41,943 bytes are about one millisecond of transfer, so demo-a is already verifying after
  // advance(1) and demo-b has begun downloading.
  verifying.start(request("demo-a", 41'943));  // 1 ms of transfer
  verifying.start(request("demo-b", HUNDRED_MIB));
  verifying.advance(1, false);
  ASSERT_EQ(task(verifying, 0).state, DownloadState::Verifying);
  // Verifying and installing carry on while offline, so demo-a completes at 1 + 2,700 = 2,701 ms.
  // demo-b, still transferring, fails.
  const auto done = verifying.advance(3'000, true);
  EXPECT_EQ(done, (std::vector<Completed>{{"demo-a", version("1.2.0")}}));
  EXPECT_EQ(task(verifying, 1).state, DownloadState::Failed);
  EXPECT_EQ(task(verifying, 1).error, DownloadError::Network);
}

TEST(MockDownloads, FailedVerificationIsNotResumedButTakenAway) {
  MockDownloads engine(0);
  engine.start(request("demo-a", HUNDRED_MIB, false, /*fail_verification=*/true));
  // The verification failure lands only when the 1,200 ms check ends, at 3,700 ms.
  engine.advance(3'699, false);
  EXPECT_EQ(task(engine, 0).state, DownloadState::Verifying);
  engine.advance(3'700, false);
  EXPECT_EQ(task(engine, 0).error, DownloadError::VerificationFailed);

  // Unlike the network failure case, resume returns the task but leaves a verification failure in
  // Failed.
  const auto resumed = engine.resume("task-1");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->state, DownloadState::Failed);
  // take_failed_verification returns the product id and removes the task. An unknown id, or a
  // second call for the same id, gives nullopt.
  EXPECT_EQ(engine.take_failed_verification("task-9"), std::nullopt);
  EXPECT_EQ(engine.take_failed_verification("task-1"), "demo-a");
  EXPECT_TRUE(engine.tasks().empty());
  EXPECT_EQ(engine.take_failed_verification("task-1"), std::nullopt);
}

TEST(MockDownloads, PauseCancelAndResumePromote) {
  MockDownloads engine(0);
  engine.start(request("demo-a", HUNDRED_MIB));
  engine.start(request("demo-b", HUNDRED_MIB));
  engine.start(request("demo-c", HUNDRED_MIB));

  // A pause starts nothing by itself; the next advance does.
  EXPECT_EQ(engine.pause("task-1")->state, DownloadState::Paused);
  EXPECT_EQ(task(engine, 1).state, DownloadState::Queued);
  engine.advance(100, false);
  // It starts where the advance's accounting began, the previous tick.
  EXPECT_EQ(task(engine, 1).state, DownloadState::Downloading);
  EXPECT_EQ(task(engine, 1).phase_started_ms, 0u);
  // 100 ms at 41,943.04 bytes per millisecond.
  EXPECT_EQ(task(engine, 1).bytes_done, 4'194'304u);

  // A resumed task waits behind the active one.
  EXPECT_EQ(engine.resume("task-1")->state, DownloadState::Queued);
  // Cancelling the active task starts the first queued one at once.
  EXPECT_TRUE(engine.cancel("task-2"));
  // The list keeps start order, so after task-2 is removed, task-1 sits at index 0. It is promoted
  // ahead of task-3 even though it was queued again later.
  EXPECT_EQ(task(engine, 0).task_id, "task-1");
  EXPECT_EQ(task(engine, 0).state, DownloadState::Downloading);
  EXPECT_EQ(engine.resume("task-9"), std::nullopt);
  EXPECT_EQ(engine.pause("task-9"), std::nullopt);
  // A task that has already been cancelled is no longer found, so false is returned.
  EXPECT_FALSE(engine.cancel("task-2"));

  // Task numbers are never reused.
  EXPECT_EQ(engine.start(request("demo-d", 1)).task_id, "task-4");
}

TEST(MockDownloads, CancelRefusesVerifyingInstallingAndCompleted) {
  MockDownloads engine(0);
  engine.start(request("demo-a", HUNDRED_MIB));
  engine.start(request("demo-b", HUNDRED_MIB));
  engine.pause("task-2");
  // With task-2 paused, only task-1 runs, so its phases fall exactly on 2,500, 3,700 and 5,200.
  engine.advance(2'500, false);
  EXPECT_FALSE(engine.cancel("task-1"));  // verifying
  engine.advance(3'700, false);
  EXPECT_FALSE(engine.cancel("task-1"));  // installing
  engine.advance(5'200, false);
  EXPECT_FALSE(engine.cancel("task-1"));  // completed
  // A paused task, unlike one in the later phases, can be cancelled and leaves the list.
  EXPECT_TRUE(engine.cancel("task-2"));   // paused
  ASSERT_EQ(engine.tasks().size(), 1u);
  EXPECT_EQ(task(engine, 0).task_id, "task-1");
}

TEST(MockDownloads, ViewShowsRateAndEstimateOnlyWhileDownloading) {
  MockDownloads engine(0);
  // 10,000,000 bytes at 41,943,040 B/s take about 0.24 s, yet the ETA is 1, so the estimate rounds
  // up to whole seconds.
  const auto downloading = engine.start(request("demo-a", 10'000'000));
  EXPECT_EQ(downloading.speed_bytes_per_second, DEFAULT_RATE);
  EXPECT_EQ(downloading.eta_seconds, 1u);
  EXPECT_TRUE(downloading.simulated);
  EXPECT_EQ(downloading.version, "1.2.0");
  const auto queued = engine.start(request("demo-b", HUNDRED_MIB));
  EXPECT_EQ(queued.speed_bytes_per_second, 0u);
  EXPECT_EQ(queued.eta_seconds, std::nullopt);

  engine.set_rate(1'000'000);
  // dto recomputes the ETA from the current rate: 10,000,000 / 1,000,000 gives 10 s, and a rate of
  // 1 B/s gives 10,000,000 s.
  EXPECT_EQ(engine.dto(task(engine, 0)).eta_seconds, 10u);
  engine.set_rate(1);
  EXPECT_EQ(engine.dto(task(engine, 0)).eta_seconds, 10'000'000u);
  // A rate of zero is not kept; it falls back to DEFAULT_RATE.
  engine.set_rate(0);
  EXPECT_EQ(engine.rate(), DEFAULT_RATE);
}

TEST(MockDownloads, KeepsTheTenMostRecentCompletedTasks) {
  MockDownloads engine(0);
  std::size_t handed_over = 0;
  for (int i = 1; i <= 11; ++i) {
    engine.start(request("demo-" + std::to_string(i), 1));
    // Each one-byte task finishes within 2,701 ms of its start, so every 10,000 ms advance hands
    // over exactly one completion.
    handed_over += engine.advance(static_cast<std::uint64_t>(i) * 10'000, false).size();
  }
  EXPECT_EQ(handed_over, 11u);
  ASSERT_EQ(engine.tasks().size(), 10u);
  // The eleventh completion pushes out the oldest task, task-1, leaving task-2 to task-11 in start
  // order.
  EXPECT_EQ(task(engine, 0).task_id, "task-2");
  EXPECT_EQ(task(engine, 9).task_id, "task-11");
}

TEST(MockDownloads, ActivityOfTheNewestUnfinishedTask) {
  MockDownloads engine(0);
  // With no task for the product, the value is 0, as it is later for demo-b.
  EXPECT_EQ(engine.activity("demo-a"), 0);
  engine.start(request("demo-a", 1, /*fail_download=*/true));
  // The fail point of a one-byte task is zero bytes, so the first advance fails it.
  engine.advance(1, false);  // failed at 0 bytes
  engine.start(request("demo-a", 1));
  engine.advance(10'000, false);  // completed
  ASSERT_EQ(task(engine, 1).state, DownloadState::Completed);
  EXPECT_EQ(engine.activity("demo-a"), 6);
  engine.start(request("demo-a", HUNDRED_MIB));
  // From here the value follows the newest task for demo-a: task-3 downloading, then task-4
  // queued, then task-4 paused.
  EXPECT_EQ(engine.activity("demo-a"), 2);
  engine.start(request("demo-a", HUNDRED_MIB));
  EXPECT_EQ(engine.activity("demo-a"), 1);
  engine.pause("task-4");
  EXPECT_EQ(engine.activity("demo-a"), 3);
  EXPECT_EQ(engine.activity("demo-b"), 0);
}

TEST(MockDownloads, StopUnfinishedKeepsOnlyCompletedTasks) {
  MockDownloads engine(0);
  engine.start(request("demo-a", 1));
  engine.advance(10'000, false);
  engine.start(request("demo-b", HUNDRED_MIB));
  engine.start(request("demo-c", HUNDRED_MIB));
  // The downloading and queued tasks are dropped, and the completed one stays.
  engine.stop_unfinished();
  ASSERT_EQ(engine.tasks().size(), 1u);
  EXPECT_EQ(task(engine, 0).task_id, "task-1");
}

}  // namespace
