// The package worker: the thread body that authorises, fetches, verifies and
// installs one task's package, and the task list it shares with the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/cloud/public_api.hpp"
#include "dunverra/mock/package_downloads.hpp"

namespace dunverra_mock::package_downloads {

struct TaskList {
  std::mutex mutex;
  std::vector<Task> tasks;  // guarded by mutex; in order of start
  // Set once by the engine's destructor: the worker stops as for a pause.
  std::atomic<bool> stopping{false};

  // The task with that id, or null; the mutex must be held.
  Task* find(std::string_view task_id);
};

// What a worker copies from its task when it starts.
struct WorkerContext {
  std::string task_id;
  std::string product_id;
  PackageSpec package;
  dunverra_core::version::Version version;
  std::shared_ptr<std::atomic<Control>> control;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<const PackageEngine> engine;
  std::shared_ptr<TaskList> list;
  std::shared_ptr<std::atomic<std::uint64_t>> limit;
};

// The authorisation request of the task; failed with not_authorized when its
// product id or version cannot be sent.
tl::expected<dunverra_cloud::public_api::DownloadRequest, dunverra_ipc::launcher::DownloadError>
request_of(const WorkerContext& context);

// The thread body; its last act clears `running`.
void run(const WorkerContext& context);

}  // namespace dunverra_mock::package_downloads
