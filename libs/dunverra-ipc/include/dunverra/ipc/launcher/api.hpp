// LauncherApi: the one interface between the command layer of the shell and
// the launcher backend. The shell holds one backend behind one lock and makes
// every call, simulated_latency included, while holding it; the interface
// itself takes no lock. Text arguments are borrowed for the call, records are
// handed over.
#pragma once

#include <chrono>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/core/actions.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/launcher/feed_records.hpp"
#include "dunverra/ipc/launcher/requests.hpp"
#include "dunverra/ipc/launcher/state_records.hpp"

namespace dunverra_ipc::launcher {

template <class T>
using ApiResult = tl::expected<T, common::IpcError>;

using dunverra_core::actions::ProductActions;

class LauncherApi {
 public:
  virtual ~LauncherApi() = default;

  // How long the caller waits, without the lock, before the real call; zero
  // for no wait. Never fails.
  virtual std::chrono::milliseconds simulated_latency() = 0;
  virtual ApiResult<Session> session() = 0;
  virtual ApiResult<Session> sign_in() = 0;
  virtual ApiResult<Session> sign_out() = 0;
  virtual ApiResult<HomeFeed> home() = 0;
  virtual ApiResult<CatalogPage> catalog(CatalogQuery query) = 0;
  virtual ApiResult<ProductDetail> product(std::string_view product_id) = 0;
  virtual ApiResult<ProductActions> product_actions(std::string_view product_id) = 0;
  virtual ApiResult<Library> library() = 0;
  virtual ApiResult<std::vector<AnnouncementView>> announcements() = 0;
  // The product's actions after the claim.
  virtual ApiResult<ProductActions> claim_free_product(std::string_view product_id) = 0;
  virtual ApiResult<DownloadTask> start_download(std::string_view product_id) = 0;
  virtual ApiResult<DownloadTask> pause_download(std::string_view task_id) = 0;
  virtual ApiResult<DownloadTask> resume_download(std::string_view task_id) = 0;
  virtual ApiResult<void> cancel_download(std::string_view task_id) = 0;
  virtual ApiResult<DownloadTask> retry_download(std::string_view task_id) = 0;
  virtual ApiResult<std::vector<DownloadTask>> downloads() = 0;
  // The product's actions after the uninstall.
  virtual ApiResult<ProductActions> uninstall_product(std::string_view product_id) = 0;
  virtual ApiResult<LaunchResult> open_product(std::string_view product_id) = 0;
  virtual ApiResult<ExternalLinkResult> open_external_link(std::string_view url) = 0;
  virtual ApiResult<Settings> settings() = 0;
  // The whole record after the change.
  virtual ApiResult<Settings> update_settings(SettingsPatch patch) = 0;
  virtual ApiResult<DevState> dev_state() = 0;
  // The whole record after the change.
  virtual ApiResult<DevState> update_dev_state(DevStatePatch patch) = 0;
  virtual ApiResult<CatalogStatus> catalog_status() = 0;
  // The status after asking for a refresh.
  virtual ApiResult<CatalogStatus> refresh_catalog() = 0;
};

}  // namespace dunverra_ipc::launcher
