// MockLauncherBackend: the one implementation of the backend interface. It
// answers every command from the catalog source, the customer account, the
// settings, the development switches and its downloads engine, and can run
// wholly on the embedded demo dataset with simulated downloads.
//
// The shell keeps one backend behind one lock and calls it from one thread at
// a time; the backend locks nothing and starts no thread of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dunverra/cloud/catalog.hpp"
#include "dunverra/core/actions.hpp"
#include "dunverra/core/select.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/core/time.hpp"
#include "dunverra/ipc/launcher/api.hpp"
#include "dunverra/mock/clock.hpp"
#include "dunverra/mock/customer_session.hpp"
#include "dunverra/mock/data.hpp"
#include "dunverra/mock/launcher_downloads.hpp"
#include "dunverra/mock/launcher_files.hpp"
#include "dunverra/mock/package_downloads.hpp"
#include "dunverra/mock/queries.hpp"

namespace dunverra_mock::launcher {

namespace ipc = dunverra_ipc::launcher;

// Which account the backend serves.
enum class AccountMode : std::uint8_t {
  Demo,         // the local demo account of the dataset; sessions are simulated
  Unavailable,  // no account at all
  Cloud,        // the customer account behind `customer`
};

// Where "now" comes from while a catalog source is given: whole seconds since
// the Unix epoch.
using WallClock = std::function<std::int64_t()>;

struct MockLauncherOptions {
  dunverra_core::target::HostTarget host;
  std::string download_dir;  // shown by the settings
  std::string installation_id;
  std::optional<std::string> media_base_url;
  std::optional<package_downloads::PackageEngine> package_engine;
  std::optional<std::filesystem::path> installs_path;
  std::optional<std::filesystem::path> settings_path;
  std::unique_ptr<clock::MonotonicClock> clock;
  std::shared_ptr<dunverra_cloud::catalog::CatalogSource> catalog;
  std::shared_ptr<CustomerSession> customer;
  AccountMode account_mode = AccountMode::Demo;
  // The system clock when empty; tests set their own.
  WallClock wall_clock;

  // Synthetic use: the embedded demo catalog at its fixed instant, the demo
  // account, simulated downloads and the installation id "demo-installation".
  static MockLauncherOptions embedded(dunverra_core::target::HostTarget host,
                                      std::string download_dir,
                                      std::unique_ptr<clock::MonotonicClock> clock);
};

// The entitlement with the licence it came from.
using EntitlementPair =
    std::pair<dunverra_core::actions::Entitlement, dunverra_ipc::launcher::LicenseSource>;

class MockLauncherBackend final : public ipc::LauncherApi {
 public:
  // Stops the program when the embedded demo dataset is invalid (a broken build).
  explicit MockLauncherBackend(MockLauncherOptions options);
  ~MockLauncherBackend() override;
  MockLauncherBackend(const MockLauncherBackend&) = delete;
  MockLauncherBackend& operator=(const MockLauncherBackend&) = delete;

  std::chrono::milliseconds simulated_latency() override;
  ipc::ApiResult<ipc::Session> session() override;
  ipc::ApiResult<ipc::Session> sign_in() override;
  ipc::ApiResult<ipc::Session> sign_out() override;
  ipc::ApiResult<ipc::HomeFeed> home() override;
  ipc::ApiResult<ipc::CatalogPage> catalog(ipc::CatalogQuery query) override;
  ipc::ApiResult<ipc::ProductDetail> product(std::string_view product_id) override;
  ipc::ApiResult<ipc::ProductActions> product_actions(std::string_view product_id) override;
  ipc::ApiResult<ipc::Library> library() override;
  ipc::ApiResult<std::vector<ipc::AnnouncementView>> announcements() override;
  ipc::ApiResult<ipc::ProductActions> claim_free_product(std::string_view product_id) override;
  ipc::ApiResult<ipc::DownloadTask> start_download(std::string_view product_id) override;
  ipc::ApiResult<ipc::DownloadTask> pause_download(std::string_view task_id) override;
  ipc::ApiResult<ipc::DownloadTask> resume_download(std::string_view task_id) override;
  ipc::ApiResult<void> cancel_download(std::string_view task_id) override;
  ipc::ApiResult<ipc::DownloadTask> retry_download(std::string_view task_id) override;
  ipc::ApiResult<std::vector<ipc::DownloadTask>> downloads() override;
  ipc::ApiResult<ipc::ProductActions> uninstall_product(std::string_view product_id) override;
  ipc::ApiResult<ipc::LaunchResult> open_product(std::string_view product_id) override;
  ipc::ApiResult<ipc::ExternalLinkResult> open_external_link(std::string_view url) override;
  ipc::ApiResult<ipc::Settings> settings() override;
  ipc::ApiResult<ipc::Settings> update_settings(ipc::SettingsPatch patch) override;
  ipc::ApiResult<ipc::DevState> dev_state() override;
  ipc::ApiResult<ipc::DevState> update_dev_state(ipc::DevStatePatch patch) override;
  ipc::ApiResult<ipc::CatalogStatus> catalog_status() override;
  ipc::ApiResult<ipc::CatalogStatus> refresh_catalog() override;

  // Advances the time-driven state: downloads, catalog, the account's library.
  void tick();
  // The machine products are shown for: the detected one or the dev preset.
  dunverra_core::target::HostTarget host() const;
  // The provenance attached to feeds, pages and details.
  dunverra_ipc::common::DataSource source() const;
  // Hidden while the empty-account switch is on.
  std::optional<dunverra_core::version::Version> installed_version(
      std::string_view product_id) const;
  views::Releases releases_of(std::string_view product_id) const;
  // The right to a product, with the licence when there is one.
  queries::ProductEntitlement entitlement(std::string_view product_id) const;

 private:
  using Entitlements = std::map<std::string, EntitlementPair, std::less<>>;

  // construction and catalog (launcher.cpp)
  void sync_catalog();
  void set_large_catalog(bool on);
  void follow_wall_clock();
  bool offline() const;
  std::optional<dunverra_ipc::common::IpcError> read_gate() const;
  std::optional<dunverra_ipc::common::IpcError> write_gate() const;
  void record_completions(const std::vector<Completed>& completions);
  ipc::CatalogStatus ipc_status() const;

  // session (launcher_session.cpp)
  ipc::Session current_session() const;
  ipc::Session session_now();
  void sync_account();
  void reset_account_data();
  void refresh_library(std::uint64_t max_age_ms);
  void stop_unfinished_downloads();

  // settings and dev state (launcher_settings.cpp)
  ipc::ApiResult<ipc::Settings> apply_settings(const ipc::SettingsPatch& patch);
  ipc::Settings current_settings() const;
  ipc::DevState current_dev_state() const;
  void write_settings_file();

  // products and downloads (launcher_products.cpp)
  const dunverra_core::manifest::product::Product* find_listed(std::string_view product_id) const;
  dunverra_core::actions::ProductActions actions_of(
      const dunverra_core::manifest::product::Product& product) const;
  ipc::ApiResult<ipc::DownloadTask> start_checked(std::string_view product_id);
  ipc::ApiResult<ipc::DownloadTask> resume_checked(std::string_view task_id);

  // queries (launcher_queries.cpp)
  queries::QueryContext query_context() const;

  // Catalog view
  std::shared_ptr<dunverra_cloud::catalog::CatalogSource> catalog_;
  dunverra_cloud::catalog::CatalogStatus status_;
  std::shared_ptr<const dunverra_cloud::catalog::CatalogData> catalog_data_;
  std::vector<dunverra_core::manifest::product::Product> products_;
  std::map<std::string, std::vector<dunverra_core::manifest::release::ReleaseManifest>, std::less<>>
      releases_;
  std::vector<dunverra_core::manifest::announcement::Announcement> announcements_;
  std::optional<std::pair<std::vector<dunverra_core::manifest::product::Product>,
                          std::vector<dunverra_core::manifest::release::ReleaseManifest>>>
      generated_;

  // Time
  std::unique_ptr<clock::MonotonicClock> clock_;
  dunverra_core::time::UtcTimestamp now_;
  bool live_clock_ = false;
  WallClock wall_clock_;

  // Identity and fixed data
  std::string installation_id_;
  std::optional<std::string> media_base_url_;
  dunverra_core::target::HostTarget host_;
  data::MockDataset dataset_;

  // Account
  AccountMode account_mode_;
  std::shared_ptr<CustomerSession> customer_;
  std::optional<std::string> session_name_;
  std::optional<std::string> expired_name_;
  std::optional<std::string> profile_name_;
  std::optional<std::uint64_t> last_library_fetch_;
  Entitlements local_entitlements_;
  Entitlements cloud_entitlements_;

  // Installs
  InstalledVersions installed_versions_;
  std::set<std::string, std::less<>> package_installed_;
  std::optional<OwnedFile> installs_file_;

  // Settings
  std::string download_dir_;
  std::uint32_t bandwidth_limit_kbps_ = 0;
  dunverra_core::select::ChannelPreference channel_ =
      dunverra_core::select::ChannelPreference::stable;
  bool autostart_ = false;
  bool notifications_ = true;
  bool auto_download_updates_ = false;
  ipc::PluginFolder plugin_folder_ = ipc::PluginFolder::System;
  ipc::ReduceMotion reduce_motion_ = ipc::ReduceMotion::System;
  std::optional<OwnedFile> settings_file_;

  // Dev state
  std::uint32_t latency_ms_ = 0;
  ipc::HostPreset host_preset_ = ipc::HostPreset::Detected;
  bool offline_ = false;
  bool server_error_ = false;
  bool large_catalog_ = false;
  bool empty_account_ = false;
  bool fail_next_download_ = false;
  bool fail_next_verification_ = false;

  Downloads downloads_;
};

}  // namespace dunverra_mock::launcher
