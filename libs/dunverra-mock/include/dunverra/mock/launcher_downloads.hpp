// The backend's downloads engine, chosen once at construction: the simulated
// engine on synthetic data, or the package engine that really downloads and
// installs. Every download operation of the backend goes through this one
// dispatch, so an engine is added or changed here alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dunverra/ipc/launcher/state_records.hpp"
#include "dunverra/mock/downloads.hpp"
#include "dunverra/mock/package_downloads.hpp"
#include "dunverra/mock/start_request.hpp"

namespace dunverra_mock::launcher {

class Downloads {
 public:
  explicit Downloads(downloads::MockDownloads engine) : engine_(std::move(engine)) {}
  // The package engine owns a worker thread and never moves.
  explicit Downloads(package_downloads::PackageEngine engine)
      : engine_(std::in_place_type<package_downloads::PackageDownloads>, std::move(engine)) {}

  // The package engine serves this backend.
  bool is_package() const;

  // Nothing when the engine creates no task.
  std::optional<dunverra_ipc::launcher::DownloadTask> start(const StartRequest& request);
  std::optional<dunverra_ipc::launcher::DownloadTask> pause(std::string_view task_id);
  std::optional<dunverra_ipc::launcher::DownloadTask> resume(std::string_view task_id);
  bool cancel(std::string_view task_id);
  // Removes a task that only a new task can retry and answers its product.
  std::optional<std::string> take_restartable(std::string_view task_id);
  std::vector<dunverra_ipc::launcher::DownloadTask> list() const;
  // 0 none, 1 queued, 2 downloading, 3 paused, 4 verifying, 5 installing, 6 failed.
  std::uint8_t activity(std::string_view product_id) const;
  // The installations finished since the last call, in order.
  std::vector<Completed> advance(std::uint64_t now_ms, bool offline);
  // The session ended: drop what has not finished.
  void stop_unfinished();
  // 0 means no limit.
  void set_bandwidth_limit_kbps(std::uint32_t kbps);

 private:
  std::variant<downloads::MockDownloads, package_downloads::PackageDownloads> engine_;
};

}  // namespace dunverra_mock::launcher
