// The real downloads engine: a list of package tasks, each fetched from the
// cloud API into a partial file, verified, moved into the packages folder,
// handed to the platform installer and confirmed by a change in the plug-in
// folders. One worker thread does that for one task at a time; the
// operations here run on the backend's thread and never wait on the network.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dunverra/cloud/download.hpp"
#include "dunverra/core/platform.hpp"
#include "dunverra/ipc/launcher/state_records.hpp"
#include "dunverra/mock/start_request.hpp"

namespace dunverra_mock::package_downloads {

// The engine's configuration: built once, then shared read-only by the
// engine and its workers.
struct PackageEngine {
  dunverra_cloud::download::PackageDownloader downloader;
  std::filesystem::path packages_dir;  // created by the worker when missing
  std::unique_ptr<dunverra_core::platform::PackageInstaller> installer;
  std::vector<std::filesystem::path> plugin_dirs;  // watched for installed bundles
  std::chrono::milliseconds install_wait{15000};   // how long the watch lasts
};

// The run control of a task's worker.
enum class Control : std::uint8_t { run = 0, pause = 1, cancel = 2 };

struct Task {
  std::string task_id;
  std::string product_id;
  std::string title;
  dunverra_core::version::Version version;
  PackageSpec package;
  dunverra_ipc::launcher::DownloadKind kind{};
  dunverra_ipc::launcher::DownloadState state = dunverra_ipc::launcher::DownloadState::Queued;
  std::optional<dunverra_ipc::launcher::DownloadError> error;  // only with state failed
  std::uint64_t bytes_done = 0;  // never decreases while the task lives
  std::uint64_t speed = 0;       // bytes per second, last measured
  // Shared with the task's worker, which may outlive the task's place in the list.
  std::shared_ptr<std::atomic<Control>> control = std::make_shared<std::atomic<Control>>();
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::filesystem::path> plugins;  // the bundles the installation changed
};

struct TaskList;

// Completed tasks kept in the list after `advance`.
inline constexpr std::size_t kMaxCompletedTasks = 10;

class PackageDownloads {
 public:
  explicit PackageDownloads(PackageEngine engine);
  // Stops a running worker at its next progress report or watch poll, keeping
  // its partial file as a pause would, and waits for it.
  ~PackageDownloads();
  PackageDownloads(const PackageDownloads&) = delete;
  PackageDownloads& operator=(const PackageDownloads&) = delete;

  // Nothing when the request carries no package.
  std::optional<dunverra_ipc::launcher::DownloadTask> start(const StartRequest& request);
  std::optional<dunverra_ipc::launcher::DownloadTask> pause(std::string_view task_id);
  std::optional<dunverra_ipc::launcher::DownloadTask> resume(std::string_view task_id);
  bool cancel(std::string_view task_id);
  void cancel_all();
  // The product of a task that only a new task can retry, which is removed.
  std::optional<std::string> take_restartable(std::string_view task_id);
  std::vector<dunverra_ipc::launcher::DownloadTask> list() const;
  std::optional<dunverra_ipc::launcher::DownloadTask> task(std::string_view task_id) const;
  // Each finished installation is handed over exactly once.
  std::vector<Completed> advance();
  // The last unfinished task of the product: 0 none, 1 queued, 2 downloading,
  // 3 paused, 4 verifying, 5 installing, 6 failed.
  std::uint8_t activity(std::string_view product_id) const;

  // No worker is running.
  bool idle() const;

  // Bytes per second; 0 means no limit. Read by the worker at every report.
  void set_limit(std::uint64_t bytes_per_second) { limit_->store(bytes_per_second); }

 private:
  void promote();

  std::shared_ptr<const PackageEngine> engine_;
  std::shared_ptr<TaskList> list_;
  std::shared_ptr<std::atomic<std::uint64_t>> limit_;
  // The rest is touched only by the engine's caller.
  std::set<std::string, std::less<>> reported_;
  std::uint32_t next_id_ = 1;
  // The last worker started and its running flag, whatever became of its
  // task: no worker starts while it runs, and it is joined before the next.
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> worker_running_;
};

// packages_dir/<id>/<version>/<id>-<version>.<ext>
std::filesystem::path package_path(const std::filesystem::path& packages_dir,
                                   std::string_view product_id,
                                   const dunverra_core::version::Version& version,
                                   dunverra_core::manifest::release::ArtifactFormat format);
// The package path with ".part" appended.
std::filesystem::path part_path(const std::filesystem::path& path);
// Removes what a cancelled download of `package` made: its partial file, then
// its version folder and its product folder when nothing else is in them (a
// kept package of another version stays, and with it its product folder).
void remove_unfinished(const std::filesystem::path& package);
// The file exists with the package's size and SHA-256; false on any read error.
bool is_package(const std::filesystem::path& path, const PackageSpec& package);
dunverra_ipc::launcher::DownloadTask dto(const Task& task);

}  // namespace dunverra_mock::package_downloads
