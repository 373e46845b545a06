/*
 * Keeps a list of package download tasks and runs one background worker thread at a time, which
 * fetches, verifies and installs the oldest queued task. Public calls such as start, pause, resume
 * and cancel change task state under the shared list mutex and then call promote, which joins a
 * finished worker and starts the next queued task. The task list, engine and bandwidth limit are
 * held in shared pointers, so the WorkerContext a worker copies keeps them alive. Each task's
 * control atomic lets the engine signal the worker, and its running atomic tells the engine when
 * the worker has stopped. dto turns an internal Task into the view returned to callers.
 */
#include "dunverra/mock/package_downloads.hpp"

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "dunverra/core/enum_text.hpp"
#include "package_worker.hpp"
#include "stop.hpp"

namespace dunverra_mock::package_downloads {

namespace fs = std::filesystem;
using dunverra_ipc::launcher::DownloadError;
using dunverra_ipc::launcher::DownloadState;
using dunverra_ipc::launcher::DownloadTask;

namespace {
// Linux keeps at most 15 bytes of a thread's name.
constexpr const char* kWorkerName = "dunverra-pkg";
}  // namespace

// Linear search by id. The caller must hold the mutex: the returned pointer points into the
// vector, and any push_back or erase invalidates it.
Task* TaskList::find(std::string_view task_id) {
  const auto found = std::find_if(tasks.begin(), tasks.end(),
                                  [&](const Task& task) { return task.task_id == task_id; });
  return found == tasks.end() ? nullptr : &*found;
}

// Builds packages_dir/product/version/product-version.ext, where ext is the format's text; for
// example product "x" at version text "1.2.0" gives packages_dir/x/1.2.0/x-1.2.0.ext.
fs::path package_path(const fs::path& packages_dir, std::string_view product_id,
                      const dunverra_core::version::Version& version,
                      dunverra_core::manifest::release::ArtifactFormat format) {
  const std::string version_text = version.to_string();
  std::string file_name(product_id);
  file_name += "-" + version_text + "." + std::string(dunverra_core::to_text(format));
  return packages_dir / std::string(product_id) / version_text / file_name;
}

// Appends to the whole file name rather than replacing the extension, so x-1.2.0.ext becomes
// x-1.2.0.ext.part.
fs::path part_path(const fs::path& path) {
  fs::path part = path;
  part += ".part";
  return part;
}

// Deletes only the partial file, then tries the version folder and the product folder. Errors are
// ignored, so a missing file is not a failure. A complete package keeps its folders in place.
void remove_unfinished(const fs::path& package) {
  std::error_code ignored;
  fs::remove(part_path(package), ignored);
  // Removing a folder that is not empty fails and leaves it as it is.
  if (fs::remove(package.parent_path(), ignored))
    fs::remove(package.parent_path().parent_path(), ignored);
}

// The cheap checks run first: a path that is not a regular file, or a size mismatch, returns false
// before any hashing. A hash failure (an empty optional) also gives false, and the digests are
// compared with ct_eq.
bool is_package(const fs::path& path, const PackageSpec& package) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return false;
  const auto size = fs::file_size(path, error);
  if (error || size != package.size_bytes) return false;
  const auto digest = dunverra_core::hash::sha256_file(path);
  return digest && dunverra_core::hash::Sha256Digest::ct_eq(*digest, package.sha256);
}

DownloadTask dto(const Task& task) {
  DownloadTask view;
  view.task_id = task.task_id;
  view.product_id = task.product_id;
  view.title = task.title;
  view.version = task.version.to_string();
  view.kind = task.kind;
  view.state = task.state;
  view.error = task.error;
  // The total is at least 1, so a zero-byte package never shows a zero total, and bytes_done is
  // clamped to it below.
  view.bytes_total = std::max<std::uint64_t>(task.package.size_bytes, 1);
  view.bytes_done = std::min(task.bytes_done, view.bytes_total);
  // A speed is reported only while the task is Downloading. Paused, queued or verifying tasks show
  // 0 and get no ETA.
  view.speed_bytes_per_second = task.state == DownloadState::Downloading ? task.speed : 0;
  if (view.speed_bytes_per_second > 0) {
    const std::uint64_t remaining = view.bytes_total - view.bytes_done;
    const std::uint64_t speed = view.speed_bytes_per_second;
    // Integer division that rounds up: 1000 bytes left at 300 B/s gives 3 + 1 = 4 seconds. The
    // result is capped at the 32-bit maximum.
    const std::uint64_t seconds = remaining / speed + (remaining % speed != 0 ? 1 : 0);
    view.eta_seconds = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(seconds, std::numeric_limits<std::uint32_t>::max()));
  }
  view.simulated = false;
  return view;
}

// The limit starts at 0, which the worker's throttle treats as no bandwidth limit.
PackageDownloads::PackageDownloads(PackageEngine engine)
    : engine_(std::make_shared<const PackageEngine>(std::move(engine))),
      list_(std::make_shared<TaskList>()),
      limit_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

// stopping is set before the join, so the worker's progress callback, throttle and install wait
// see it and return. Without it, the join could wait for a whole download.
PackageDownloads::~PackageDownloads() {
  list_->stopping.store(true);
  if (worker_.joinable()) worker_.join();
}

// A request without a package returns nullopt and uses no id. Each accepted start advances the
// counter, so ids are not reused within one engine.
std::optional<DownloadTask> PackageDownloads::start(const StartRequest& request) {
  if (!request.package) return std::nullopt;
  std::string task_id = "pkg-" + std::to_string(next_id_);
  ++next_id_;
  {
    std::lock_guard lock(list_->mutex);
    Task task;
    task.task_id = task_id;
    task.product_id = request.product_id;
    task.title = request.title;
    task.version = request.version;
    task.package = *request.package;
    task.kind = request.kind;
    list_->tasks.push_back(std::move(task));
  }
  // promote runs outside the lock because it takes the mutex itself and may join the worker, whose
  // apply step needs that mutex to finish.
  promote();
  return task(task_id);
}

// Only Queued or Downloading tasks change. The control flag makes a running worker end its fetch,
// and the state becomes Paused at once; the worker's Stopped outcome later leaves it Paused. Any
// other state is returned unchanged.
std::optional<DownloadTask> PackageDownloads::pause(std::string_view task_id) {
  {
    std::lock_guard lock(list_->mutex);
    Task* found = list_->find(task_id);
    if (found == nullptr) return std::nullopt;
    if (found->state == DownloadState::Queued || found->state == DownloadState::Downloading) {
      found->control->store(Control::pause, std::memory_order_release);
      found->state = DownloadState::Paused;
      found->speed = 0;
    }
  }
  return task(task_id);
}

std::optional<DownloadTask> PackageDownloads::resume(std::string_view task_id) {
  {
    std::lock_guard lock(list_->mutex);
    Task* found = list_->find(task_id);
    if (found == nullptr) return std::nullopt;
    // Network and NotAuthorized failures resume from the partial file. Verification and install
    // failures are left to take_restartable instead.
    const bool resumable_failure =
        found->state == DownloadState::Failed &&
        (found->error == DownloadError::Network || found->error == DownloadError::NotAuthorized);
    if (found->state == DownloadState::Paused || resumable_failure) {
      found->error.reset();
      // control stays at pause here; promote sets it back to run when this task is picked.
      found->state = DownloadState::Queued;
    }
  }
  promote();
  return task(task_id);
}

// Verifying, Installing and Completed tasks cannot be cancelled.
bool PackageDownloads::cancel(std::string_view task_id) {
  std::optional<Task> removed;
  {
    std::lock_guard lock(list_->mutex);
    const auto found = std::find_if(list_->tasks.begin(), list_->tasks.end(),
                                    [&](const Task& task) { return task.task_id == task_id; });
    if (found == list_->tasks.end()) return false;
    switch (found->state) {
      case DownloadState::Queued:
      case DownloadState::Downloading:
      case DownloadState::Paused:
      case DownloadState::Failed:
        break;
      default:
        return false;
    }
    // The cancel flag is stored under the same mutex that the worker's apply holds when it reads
    // it, so exactly one side deletes the partial file.
    found->control->store(Control::cancel, std::memory_order_release);
    removed = std::move(*found);
    list_->tasks.erase(found);
  }
  // A worker still serving the task deletes the partial file when it stops.
  if (!removed->running->load(std::memory_order_acquire)) {
    remove_unfinished(package_path(engine_->packages_dir, removed->product_id, removed->version,
                                   removed->package.format));
  }
  promote();
  return true;
}

// Ids are copied first because cancel takes the mutex and erases from the vector. Tasks in states
// that cancel refuses stay in the list.
void PackageDownloads::cancel_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(list_->mutex);
    for (const Task& task : list_->tasks) ids.push_back(task.task_id);
  }
  for (const std::string& id : ids) cancel(id);
}

// Removes a task that failed in verification or installation and returns its product id so the
// caller can start it afresh. Other failures are resumed instead, and any other state gives
// nullopt.
std::optional<std::string> PackageDownloads::take_restartable(std::string_view task_id) {
  std::lock_guard lock(list_->mutex);
  const auto found = std::find_if(list_->tasks.begin(), list_->tasks.end(),
                                  [&](const Task& task) { return task.task_id == task_id; });
  if (found == list_->tasks.end() || found->state != DownloadState::Failed) return std::nullopt;
  if (found->error != DownloadError::VerificationFailed &&
      found->error != DownloadError::InstallDeclined &&
      found->error != DownloadError::InstallFailed) {
    return std::nullopt;
  }
  std::string product_id = std::move(found->product_id);
  list_->tasks.erase(found);
  return product_id;
}

std::vector<DownloadTask> PackageDownloads::list() const {
  std::lock_guard lock(list_->mutex);
  std::vector<DownloadTask> views;
  views.reserve(list_->tasks.size());
  for (const Task& task : list_->tasks) views.push_back(dto(task));
  return views;
}

std::optional<DownloadTask> PackageDownloads::task(std::string_view task_id) const {
  std::lock_guard lock(list_->mutex);
  const Task* found = list_->find(task_id);
  if (found == nullptr) return std::nullopt;
  return dto(*found);
}

// promote runs first, so a worker that just finished is joined and the next task can start before
// completions are collected.
std::vector<Completed> PackageDownloads::advance() {
  promote();
  std::vector<Completed> completions;
  std::lock_guard lock(list_->mutex);
  auto& tasks = list_->tasks;
  std::size_t completed = 0;
  for (const Task& task : tasks) {
    if (task.state != DownloadState::Completed) continue;
    ++completed;
    // Each completed task is reported once, because reported_ remembers its id, even after the
    // task has been trimmed from the list.
    if (reported_.insert(task.task_id).second) {
      completions.push_back({task.product_id, task.version});
    }
  }
  // Drop the earliest completed tasks beyond the limit; the others keep their order.
  std::size_t excess = completed > kMaxCompletedTasks ? completed - kMaxCompletedTasks : 0;
  // erase_if visits tasks in list order, so if completed tasks exceed the limit by 2, the first
  // two completed tasks are removed and all others stay.
  std::erase_if(tasks, [&](const Task& task) {
    if (excess == 0 || task.state != DownloadState::Completed) return false;
    --excess;
    return true;
  });
  return completions;
}

// Walks from the newest task back and returns the code of the first task of that product whose
// state activity_code maps to a value. It returns 0 when none does.
std::uint8_t PackageDownloads::activity(std::string_view product_id) const {
  std::lock_guard lock(list_->mutex);
  for (auto task = list_->tasks.rbegin(); task != list_->tasks.rend(); ++task) {
    if (task->product_id != product_id) continue;
    if (const auto code = activity_code(task->state)) return *code;
  }
  return 0;
}

// True before any worker has started, and once the last started worker has cleared its running
// flag.
bool PackageDownloads::idle() const {
  return !worker_running_ || !worker_running_->load(std::memory_order_acquire);
}

void PackageDownloads::promote() {
  // The last worker may serve a task that has left the list (cancelled): it
  // must be gone before another starts, or two workers could write one
  // partial file.
  if (worker_running_ && worker_running_->load(std::memory_order_acquire)) return;
  // Clearing its running flag is the worker's last act, so this returns at once.
  if (worker_.joinable()) worker_.join();

  std::lock_guard lock(list_->mutex);
  auto& tasks = list_->tasks;
  // A task whose running flag is still set counts as busy, as does any task in a working state.
  const bool busy = std::any_of(tasks.begin(), tasks.end(), [](const Task& task) {
    return task.running->load(std::memory_order_acquire) ||
           task.state == DownloadState::Downloading || task.state == DownloadState::Verifying ||
           task.state == DownloadState::Installing;
  });
  if (busy) return;
  // Tasks are kept in start order, so the oldest queued task runs first.
  const auto next = std::find_if(tasks.begin(), tasks.end(), [](const Task& task) {
    return task.state == DownloadState::Queued;
  });
  if (next == tasks.end()) return;
  next->error.reset();
  next->state = DownloadState::Downloading;
  next->control->store(Control::run, std::memory_order_release);
  // Both flags are set before the thread exists, so idle and a later promote see the worker as
  // busy from this point on.
  next->running->store(true, std::memory_order_release);
  WorkerContext context{next->task_id, next->product_id, next->package, next->version,
                        next->control, next->running,    engine_,       list_,
                        limit_};
  try {
    worker_ = std::thread([context = std::move(context)] {
      pthread_setname_np(pthread_self(), kWorkerName);
      run(context);
    });
  } catch (const std::system_error& error) {
    // A failure to create the thread is reported through stop with its reason instead of being
    // thrown to the caller.
    stop(std::string("the package worker cannot start: ") + error.what());
  }
  // Keeps the task's running flag itself, which stays valid even after cancel removes the task
  // from the list.
  worker_running_ = next->running;
}

}  // namespace dunverra_mock::package_downloads
