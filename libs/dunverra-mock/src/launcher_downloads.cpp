/*
 * Forwards each download call to whichever engine the variant holds, either the simulated
 * MockDownloads or PackageDownloads. Calls that have the same shape in both engines use one
 * generic lambda, and where names or signatures differ, Overloaded picks a branch for each engine.
 */
#include "dunverra/mock/launcher_downloads.hpp"

#include "dunverra/core/overloaded.hpp"

namespace dunverra_mock::launcher {

using downloads::MockDownloads;
using dunverra_core::Overloaded;
using dunverra_ipc::launcher::DownloadTask;
using package_downloads::PackageDownloads;

bool Downloads::is_package() const {
  return std::holds_alternative<PackageDownloads>(engine_);
}

std::optional<DownloadTask> Downloads::start(const StartRequest& request) {
  // The simulated engine always yields a task, wrapped in an optional to match the package engine,
  // which may yield none.
  return std::visit(
      Overloaded{[&](MockDownloads& engine) { return std::optional(engine.start(request)); },
                 [&](PackageDownloads& engine) { return engine.start(request); }},
      engine_);
}

std::optional<DownloadTask> Downloads::pause(std::string_view task_id) {
  return std::visit([&](auto& engine) { return engine.pause(task_id); }, engine_);
}

std::optional<DownloadTask> Downloads::resume(std::string_view task_id) {
  return std::visit([&](auto& engine) { return engine.resume(task_id); }, engine_);
}

bool Downloads::cancel(std::string_view task_id) {
  return std::visit([&](auto& engine) { return engine.cancel(task_id); }, engine_);
}

std::optional<std::string> Downloads::take_restartable(std::string_view task_id) {
  // The simulated engine provides this as taking back a task that failed verification.
  return std::visit(
      Overloaded{[&](MockDownloads& engine) { return engine.take_failed_verification(task_id); },
                 [&](PackageDownloads& engine) { return engine.take_restartable(task_id); }},
      engine_);
}

std::vector<DownloadTask> Downloads::list() const {
  return std::visit([](const auto& engine) { return engine.list(); }, engine_);
}

std::uint8_t Downloads::activity(std::string_view product_id) const {
  return std::visit([&](const auto& engine) { return engine.activity(product_id); }, engine_);
}

std::vector<Completed> Downloads::advance(std::uint64_t now_ms, bool offline) {
  return std::visit(
      Overloaded{[&](MockDownloads& engine) { return engine.advance(now_ms, offline); },
                 // The package engine works in real time and has no offline mode.
                 [](PackageDownloads& engine) { return engine.advance(); }},
      engine_);
}

void Downloads::stop_unfinished() {
  // The package engine cancels all of its tasks in place of stopping only the unfinished ones.
  std::visit(Overloaded{[](MockDownloads& engine) { engine.stop_unfinished(); },
                        [](PackageDownloads& engine) { engine.cancel_all(); }},
             engine_);
}

void Downloads::set_bandwidth_limit_kbps(std::uint32_t kbps) {
  // One kbps is 125 bytes per second, so 8000 kbps gives 1,000,000; widening to 64 bits first
  // keeps large kbps values from overflowing 32 bits.
  const std::uint64_t bytes_per_second = std::uint64_t{kbps} * 125;
  // The simulated engine reads 0 as its default rate, the package engine as no limit.
  std::visit(Overloaded{[&](MockDownloads& engine) { engine.set_rate(bytes_per_second); },
                        [&](PackageDownloads& engine) { engine.set_limit(bytes_per_second); }},
             engine_);
}

}  // namespace dunverra_mock::launcher
