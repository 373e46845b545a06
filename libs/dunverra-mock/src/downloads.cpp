/*
 * Simulates downloads with no network. Tasks sit in one vector in start order, and at most one of
 * them is ever active: downloading, verifying or installing. promote() starts the first queued
 * task whenever none is active, and start, resume, cancel and each advance step call it. advance()
 * replays simulated time from the last tick to now: the download moves at rate_ bytes per second,
 * verifying and installing each take a fixed time, and time left over when a task finishes goes to
 * the next one. dto() turns a task into the record the launcher shows.
 */
#include "dunverra/mock/downloads.hpp"

#include <algorithm>
#include <limits>

namespace dunverra_mock::downloads {
namespace {

using dunverra_ipc::launcher::DownloadError;
using dunverra_ipc::launcher::DownloadState;
using dunverra_ipc::launcher::DownloadTask;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

bool is_active(DownloadState state) {
  return state == DownloadState::Downloading || state == DownloadState::Verifying ||
         state == DownloadState::Installing;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > U64_MAX - a ? U64_MAX : a + b;
}

// Bytes that `elapsed_ms` allow at `rate`, rounded down; the product saturates.
std::uint64_t budget_bytes(std::uint64_t elapsed_ms, std::uint64_t rate) {
  std::uint64_t product = 0;
  // When elapsed_ms times rate overflows, the product is treated as the maximum, so a long gap
  // simply lets any download finish. Example: 250 ms at 1000 B/s gives 250000 / 1000 = 250 bytes.
  if (__builtin_mul_overflow(elapsed_ms, rate, &product)) product = U64_MAX;
  return product / 1000;
}

// Milliseconds that `bytes` take at `rate`, rounded up, saturating.
std::uint64_t duration_ms(std::uint64_t bytes, std::uint64_t rate) {
  // Dividing first keeps the multiplication small. Example: 2500 bytes at 1000 B/s gives 2 whole
  // seconds, 2000 ms, plus (500000 + 999) / 1000 = 500, so 2500 ms; 1 byte at 3 B/s gives (1000 +
  // 2) / 3 = 334 ms.
  const std::uint64_t whole = bytes / rate;
  const std::uint64_t rest = bytes % rate;  // rest * 1000 fits: the rate is far below 2^54
  std::uint64_t ms = 0;
  if (__builtin_mul_overflow(whole, std::uint64_t{1000}, &ms)) return U64_MAX;
  return saturating_add(ms, (rest * 1000 + rate - 1) / rate);
}

// size * 2 / 5 rounded down, without overflowing for any size.
std::uint64_t two_fifths(std::uint64_t size) {
  // Example: size 13 gives 2 * 2 + 3 * 2 / 5 = 4 + 1 = 5, matching 26 / 5.
  return size / 5 * 2 + size % 5 * 2 / 5;
}

void fail(MockTask& task, DownloadError error) {
  task.state = DownloadState::Failed;
  task.error = error;
}

}  // namespace

MockTask* MockDownloads::find(std::string_view task_id) {
  const auto it = std::find_if(tasks_.begin(), tasks_.end(),
                               [&](const MockTask& task) { return task.task_id == task_id; });
  return it == tasks_.end() ? nullptr : &*it;
}

void MockDownloads::promote(std::uint64_t at_ms) {
  // An active task blocks every queued one, so only one task makes progress at a time.
  if (std::any_of(tasks_.begin(), tasks_.end(),
                  [](const MockTask& task) { return is_active(task.state); })) {
    return;
  }
  const auto queued = std::find_if(tasks_.begin(), tasks_.end(), [](const MockTask& task) {
    return task.state == DownloadState::Queued;
  });
  if (queued == tasks_.end()) return;
  // The earliest queued task in the list starts, and its phase clock is set to the caller's time.
  queued->state = DownloadState::Downloading;
  queued->phase_started_ms = at_ms;
}

DownloadTask MockDownloads::start(const StartRequest& request) {
  // Ids count up per engine and are never reused. bytes_total is at least 1 so a zero size still
  // yields a download; a zero-size failing request then gets fail_at 0 and fails on its first
  // advance.
  MockTask task{.task_id = "task-" + std::to_string(next_id_++),
                .product_id = request.product_id,
                .title = request.title,
                .version = request.version,
                .kind = request.kind,
                .state = DownloadState::Queued,
                .error = std::nullopt,
                .bytes_total = std::max<std::uint64_t>(request.size_bytes, 1),
                .bytes_done = 0,
                .phase_started_ms = last_tick_ms_,
                .fail_at = request.fail_download ? std::optional(two_fifths(request.size_bytes))
                                                 : std::nullopt,
                .fail_verification = request.fail_verification};
  tasks_.push_back(std::move(task));
  // The new task starts at once, at the last tick's time, when nothing else is active.
  promote(last_tick_ms_);
  return dto(tasks_.back());
}

std::vector<Completed> MockDownloads::advance(std::uint64_t now_ms, bool offline) {
  // Time never runs backward: an earlier now_ms is treated as the last tick, so no budget is
  // spent.
  const std::uint64_t now = std::max(now_ms, last_tick_ms_);
  std::uint64_t t = last_tick_ms_;
  std::vector<Completed> completed;

  // Going offline fails only queued and downloading tasks; verifying and installing ones still
  // finish below.
  if (offline) {
    for (MockTask& task : tasks_) {
      if (task.state == DownloadState::Queued || task.state == DownloadState::Downloading) {
        fail(task, DownloadError::Network);
      }
    }
  }

  // Each pass either completes one phase of the active task and moves t to when it ended, or
  // spends the remaining time and breaks.
  for (;;) {
    promote(t);
    const auto active = std::find_if(tasks_.begin(), tasks_.end(),
                                     [](const MockTask& task) { return is_active(task.state); });
    if (active == tasks_.end()) break;
    MockTask& task = *active;

    if (task.state == DownloadState::Downloading) {
      // fail_at is clamped so a task already past its failure point fails at the bytes it has.
      const std::uint64_t target =
          task.fail_at ? std::clamp(*task.fail_at, task.bytes_done, task.bytes_total)
                       : task.bytes_total;
      const std::uint64_t budget = budget_bytes(now - t, rate_);
      const std::uint64_t remaining = target - task.bytes_done;
      if (budget < remaining) {
        task.bytes_done += budget;
        break;
      }
      // t becomes the moment the target was reached. Example: 500 bytes from t = 0 at 1000 B/s
      // reach it at 500 ms, so verifying starts at 500 even when the tick is at 2000.
      t = std::min(saturating_add(t, duration_ms(remaining, rate_)), now);
      task.bytes_done = target;
      if (target < task.bytes_total) {
        fail(task, DownloadError::Network);
        // Clearing fail_at lets a resumed task download to the end instead of failing again.
        task.fail_at.reset();
      } else {
        task.state = DownloadState::Verifying;
        task.phase_started_ms = t;
      }
    } else if (task.state == DownloadState::Verifying) {
      // The deadline counts from when the phase began, not from the tick, so uneven ticks do not
      // change phase lengths.
      const std::uint64_t deadline = saturating_add(task.phase_started_ms, VERIFY_MS);
      if (now < deadline) break;
      t = deadline;
      if (task.fail_verification) {
        fail(task, DownloadError::VerificationFailed);
      } else {
        task.state = DownloadState::Installing;
        task.phase_started_ms = deadline;
      }
    } else {
      // Only installing remains, since the loop picked an active task.
      const std::uint64_t deadline = saturating_add(task.phase_started_ms, INSTALL_MS);
      if (now < deadline) break;
      t = deadline;
      task.state = DownloadState::Completed;
      completed.push_back({task.product_id, task.version});
    }
  }

  last_tick_ms_ = now;
  // Pruning happens after the whole replay, so a task completed in this call is still reported in
  // `completed`.
  prune_completed();
  return completed;
}

void MockDownloads::prune_completed() {
  auto count = static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(),
                    [](const MockTask& task) { return task.state == DownloadState::Completed; }));
  if (count <= KEPT_COMPLETED) return;
  std::size_t surplus = count - KEPT_COMPLETED;
  // Removes the earliest completed tasks in list order until KEPT_COMPLETED remain.
  std::erase_if(tasks_, [&](const MockTask& task) {
    if (surplus == 0 || task.state != DownloadState::Completed) return false;
    --surplus;
    return true;
  });
}

std::optional<DownloadTask> MockDownloads::resume(std::string_view task_id) {
  MockTask* task = find(task_id);
  if (task == nullptr) return std::nullopt;
  // Verification failures are not resumed here; take_failed_verification removes those instead.
  // bytes_done is kept, so a resumed download continues where it stopped.
  if (task->state == DownloadState::Paused ||
      (task->state == DownloadState::Failed && task->error == DownloadError::Network)) {
    task->error.reset();
    task->state = DownloadState::Queued;
  }
  promote(last_tick_ms_);  // changes states only, so `task` stays valid
  return dto(*task);
}

std::optional<DownloadTask> MockDownloads::pause(std::string_view task_id) {
  MockTask* task = find(task_id);
  if (task == nullptr) return std::nullopt;
  // This does not call promote, so the next queued task waits for the next call that does, at the
  // latest the next advance.
  if (task->state == DownloadState::Queued || task->state == DownloadState::Downloading) {
    task->state = DownloadState::Paused;
  }
  return dto(*task);
}

bool MockDownloads::cancel(std::string_view task_id) {
  MockTask* task = find(task_id);
  if (task == nullptr) return false;
  switch (task->state) {
    case DownloadState::Queued:
    case DownloadState::Downloading:
    case DownloadState::Paused:
    case DownloadState::Failed:
      break;
    default:
      return false;  // verifying, installing and completed tasks stay
  }
  // After removing a task, promote lets the next queued one start at once.
  std::erase_if(tasks_, [&](const MockTask& each) { return each.task_id == task_id; });
  promote(last_tick_ms_);
  return true;
}

std::optional<std::string> MockDownloads::take_failed_verification(std::string_view task_id) {
  MockTask* task = find(task_id);
  // Only a verification failure qualifies; the task is removed and its product id returned to the
  // caller.
  if (task == nullptr || task->state != DownloadState::Failed ||
      task->error != DownloadError::VerificationFailed) {
    return std::nullopt;
  }
  std::string product_id = task->product_id;
  std::erase_if(tasks_, [&](const MockTask& each) { return each.task_id == task_id; });
  return product_id;
}

void MockDownloads::stop_unfinished() {
  // Completed tasks are kept so their history stays listed.
  std::erase_if(tasks_,
                [](const MockTask& task) { return task.state != DownloadState::Completed; });
}

void MockDownloads::set_rate(std::uint64_t bytes_per_second) {
  // A zero argument never becomes the rate; the divisions by rate_ in duration_ms and dto need a
  // nonzero value.
  rate_ = bytes_per_second == 0 ? DEFAULT_RATE : bytes_per_second;
}

DownloadTask MockDownloads::dto(const MockTask& task) const {
  const bool downloading = task.state == DownloadState::Downloading;
  std::optional<std::uint32_t> eta;
  if (downloading) {
    const std::uint64_t left = task.bytes_total - task.bytes_done;
    // Rounded up to whole seconds and capped at the u32 maximum. Example: 2500 bytes left at 1000
    // B/s gives 3.
    const std::uint64_t seconds = left / rate_ + (left % rate_ != 0 ? 1 : 0);
    eta = static_cast<std::uint32_t>(std::min(seconds, U32_MAX));
  }
  return {.task_id = task.task_id,
          .product_id = task.product_id,
          .title = task.title,
          .version = task.version.to_string(),
          .kind = task.kind,
          .state = task.state,
          .bytes_done = task.bytes_done,
          .bytes_total = task.bytes_total,
          .speed_bytes_per_second = downloading ? rate_ : 0,
          .eta_seconds = eta,
          .error = task.error,
          .simulated = true};
}

std::vector<DownloadTask> MockDownloads::list() const {
  std::vector<DownloadTask> views;
  views.reserve(tasks_.size());
  for (const MockTask& task : tasks_) views.push_back(dto(task));
  return views;
}

std::uint8_t MockDownloads::activity(std::string_view product_id) const {
  // Newest task first. A completed or cancelled task gives no code, so the search goes on to older
  // tasks for the same product; 0 when none has one.
  for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it) {
    if (it->product_id != product_id) continue;
    if (const auto code = activity_code(it->state)) return *code;
  }
  return 0;
}

}  // namespace dunverra_mock::downloads
