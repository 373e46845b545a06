// A LauncherApi that records every call with its argument and answers plain
// records, or `failure` when one is set; for tests of the command layer.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "dunverra/ipc/launcher/api.hpp"
#include "dunverra/ipc/launcher/commands.hpp"

namespace dunverra_testing {

// The implementation answers each call either with a plain record or with `failure`. `calls`,
// `latency` and `failure` are public so that a test can set them up and inspect them directly,
// between calls.
class RecordingLauncherApi final : public dunverra_ipc::launcher::LauncherApi {
 public:
  // Lets the overrides below name their result type without the full namespace.
  template <class T>
  using ApiResult = dunverra_ipc::launcher::ApiResult<T>;
  using Operation = dunverra_ipc::launcher::Operation;
  using Argument = dunverra_ipc::launcher::CommandArgument;

  struct Call {
    Operation operation;
    Argument argument;
    // The defaulted comparison checks the operation, then the argument, so a test can compare a
    // whole expected `calls` vector in one assertion.
    bool operator==(const Call&) const = default;
  };

  std::vector<Call> calls;
  // Zero unless a test sets it.
  std::chrono::milliseconds latency{0};
  // Empty by default.
  std::optional<dunverra_ipc::common::IpcError> failure;

  // The only override whose result is not an ApiResult.
  std::chrono::milliseconds simulated_latency() override;
  ApiResult<dunverra_ipc::launcher::Session> session() override;
  ApiResult<dunverra_ipc::launcher::Session> sign_in() override;
  ApiResult<dunverra_ipc::launcher::Session> sign_out() override;
  ApiResult<dunverra_ipc::launcher::HomeFeed> home() override;
  ApiResult<dunverra_ipc::launcher::CatalogPage> catalog(
      dunverra_ipc::launcher::CatalogQuery query) override;
  ApiResult<dunverra_ipc::launcher::ProductDetail> product(std::string_view product_id) override;
  ApiResult<dunverra_ipc::launcher::ProductActions> product_actions(
      std::string_view product_id) override;
  ApiResult<dunverra_ipc::launcher::Library> library() override;
  ApiResult<std::vector<dunverra_ipc::launcher::AnnouncementView>> announcements() override;
  ApiResult<dunverra_ipc::launcher::ProductActions> claim_free_product(
      std::string_view product_id) override;
  ApiResult<dunverra_ipc::launcher::DownloadTask> start_download(
      std::string_view product_id) override;
  ApiResult<dunverra_ipc::launcher::DownloadTask> pause_download(std::string_view task_id) override;
  ApiResult<dunverra_ipc::launcher::DownloadTask> resume_download(
      std::string_view task_id) override;
  // `answer` takes its value as a `T` parameter, which cannot be void, so this override cannot
  // produce its ApiResult<void> through `answer`.
  ApiResult<void> cancel_download(std::string_view task_id) override;
  ApiResult<dunverra_ipc::launcher::DownloadTask> retry_download(std::string_view task_id) override;
  ApiResult<std::vector<dunverra_ipc::launcher::DownloadTask>> downloads() override;
  ApiResult<dunverra_ipc::launcher::ProductActions> uninstall_product(
      std::string_view product_id) override;
  ApiResult<dunverra_ipc::launcher::LaunchResult> open_product(
      std::string_view product_id) override;
  ApiResult<dunverra_ipc::launcher::ExternalLinkResult> open_external_link(
      std::string_view url) override;
  ApiResult<dunverra_ipc::launcher::Settings> settings() override;
  ApiResult<dunverra_ipc::launcher::Settings> update_settings(
      dunverra_ipc::launcher::SettingsPatch patch) override;
  ApiResult<dunverra_ipc::launcher::DevState> dev_state() override;
  ApiResult<dunverra_ipc::launcher::DevState> update_dev_state(
      dunverra_ipc::launcher::DevStatePatch patch) override;
  ApiResult<dunverra_ipc::launcher::CatalogStatus> catalog_status() override;
  ApiResult<dunverra_ipc::launcher::CatalogStatus> refresh_catalog() override;

 private:
  // Takes everything a recorded Call needs, plus the value to wrap in the ApiResult.
  template <class T>
  ApiResult<T> answer(Operation operation, Argument argument, T value);
};

}  // namespace dunverra_testing
