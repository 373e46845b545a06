// The simulated downloads engine: tasks move through the states of the real
// package engine at a set transfer rate, with fixed verification and
// installation times, and fail where the development switches ask them to.
// Nothing is fetched or written. Time is accounted exactly: each advance
// covers all the time since the previous one, and each phase begins at the
// very millisecond the previous one ended, however rarely the backend ticks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dunverra/core/version.hpp"
#include "dunverra/ipc/launcher/state_records.hpp"
#include "dunverra/mock/start_request.hpp"

namespace dunverra_mock::downloads {

inline constexpr std::uint64_t DEFAULT_RATE = 41'943'040;  // bytes per second
inline constexpr std::uint64_t VERIFY_MS = 1'200;
inline constexpr std::uint64_t INSTALL_MS = 1'500;
inline constexpr std::size_t KEPT_COMPLETED = 10;

struct MockTask {
  std::string task_id;  // "task-<n>"
  std::string product_id;
  std::string title;
  dunverra_core::version::Version version;
  dunverra_ipc::launcher::DownloadKind kind{};
  dunverra_ipc::launcher::DownloadState state{};  // never cancelled: cancelled tasks are removed
  std::optional<dunverra_ipc::launcher::DownloadError> error;  // only while failed
  std::uint64_t bytes_total = 1;
  std::uint64_t bytes_done = 0;
  std::uint64_t phase_started_ms = 0;
  std::optional<std::uint64_t> fail_at;  // the download fails when this many bytes are done
  bool fail_verification = false;
};

// One engine per backend, used only on the backend's thread.
class MockDownloads {
 public:
  // Time is accounted from `now_ms` on.
  explicit MockDownloads(std::uint64_t now_ms) : last_tick_ms_(now_ms) {}

  // Queues a task and starts it at once when nothing else is active.
  dunverra_ipc::launcher::DownloadTask start(const StartRequest& request);
  // Accounts the time up to `now_ms`; while `offline`, queued and downloading
  // tasks fail first. Answers the installations finished, in order.
  std::vector<Completed> advance(std::uint64_t now_ms, bool offline);
  // A paused task, or one failed on the network, is queued again; any task
  // found is answered.
  std::optional<dunverra_ipc::launcher::DownloadTask> resume(std::string_view task_id);
  // A queued or downloading task is paused; any task found is answered. The
  // next task starts only at the next advance.
  std::optional<dunverra_ipc::launcher::DownloadTask> pause(std::string_view task_id);
  // Removes a queued, downloading, paused or failed task.
  bool cancel(std::string_view task_id);
  // Removes a task failed in verification and answers its product id.
  std::optional<std::string> take_failed_verification(std::string_view task_id);
  // Removes every task but the completed ones (the session ended).
  void stop_unfinished();

  // 0 stands for no limit, which is the default rate.
  void set_rate(std::uint64_t bytes_per_second);
  std::uint64_t rate() const { return rate_; }

  dunverra_ipc::launcher::DownloadTask dto(const MockTask& task) const;
  std::vector<dunverra_ipc::launcher::DownloadTask> list() const;
  // 0 none, 1 queued, 2 downloading, 3 paused, 4 verifying, 5 installing,
  // 6 failed: the state of the product's newest unfinished task.
  std::uint8_t activity(std::string_view product_id) const;
  const std::vector<MockTask>& tasks() const { return tasks_; }

 private:
  MockTask* find(std::string_view task_id);
  void promote(std::uint64_t at_ms);
  void prune_completed();

  std::vector<MockTask> tasks_;  // in the order of their start
  std::uint64_t last_tick_ms_;
  std::uint64_t rate_ = DEFAULT_RATE;  // never 0
  std::uint32_t next_id_ = 1;
};

}  // namespace dunverra_mock::downloads
