// The user's settings, persisted in the settings file, and the development
// switches of the demo tools, which live only as long as the backend.
#include <algorithm>

#include "dunverra/ipc/launcher/settings_file.hpp"
#include "dunverra/mock/launcher.hpp"
#include "launcher_internal.hpp"

namespace dunverra_mock::launcher {

using dunverra_ipc::common::FieldIssue;
using dunverra_ipc::common::IpcError;
using dunverra_ipc::common::IpcErrorCode;

namespace {

// Limits above 10,000,000 kbps are refused, not clamped.
constexpr std::uint32_t MAX_BANDWIDTH_KBPS = 10'000'000;
// Latency above 5,000 ms is clamped, not refused.
constexpr std::uint32_t MAX_LATENCY_MS = 5'000;

}  // namespace

ipc::Settings MockLauncherBackend::current_settings() const {
  // The language is reported as Italian whatever the patch holds, since no patch field changes it.
  return {.channel = channel_,
          .autostart = autostart_,
          .notifications = notifications_,
          .auto_download_updates = auto_download_updates_,
          .bandwidth_limit_kbps = bandwidth_limit_kbps_,
          .download_dir = download_dir_,
          .plugin_folder = plugin_folder_,
          .language = ipc::UiLanguage::It,
          .reduce_motion = reduce_motion_};
}

// Only the three settings that the user can change in the front end are kept
// across a restart; the others are written as null.
void MockLauncherBackend::write_settings_file() {
  // Without a settings file, changes last only as long as the backend.
  if (!settings_file_) return;
  ipc::SettingsPatch persisted;
  persisted.channel = channel_;
  persisted.bandwidth_limit_kbps = bandwidth_limit_kbps_;
  persisted.reduce_motion = reduce_motion_;
  settings_file_->write(dunverra_ipc::launcher::settings_file_text(persisted));
}

ipc::ApiResult<ipc::Settings> MockLauncherBackend::apply_settings(const ipc::SettingsPatch& patch) {
  // An absent field leaves its current value.
  if (patch.channel) channel_ = *patch.channel;
  if (patch.autostart) autostart_ = *patch.autostart;
  if (patch.notifications) notifications_ = *patch.notifications;
  if (patch.auto_download_updates) auto_download_updates_ = *patch.auto_download_updates;
  if (patch.bandwidth_limit_kbps) {
    // The fields before it stay applied; those after it and the file do not change.
    if (*patch.bandwidth_limit_kbps > MAX_BANDWIDTH_KBPS) {
      IpcError refused = error(IpcErrorCode::InvalidInput);
      refused.issues.push_back(FieldIssue{"invalid_value", "/bandwidth_limit_kbps", std::nullopt});
      return tl::unexpected(std::move(refused));
    }
    bandwidth_limit_kbps_ = *patch.bandwidth_limit_kbps;
    // The download engine receives the new limit at once, not on the next start.
    downloads_.set_bandwidth_limit_kbps(bandwidth_limit_kbps_);
  }
  if (patch.plugin_folder) plugin_folder_ = *patch.plugin_folder;
  if (patch.reduce_motion) reduce_motion_ = *patch.reduce_motion;
  // The file is rewritten after every accepted patch, even one that changed nothing.
  write_settings_file();
  return current_settings();
}

ipc::DevState MockLauncherBackend::current_dev_state() const {
  const auto current = host();
  return {.offline = offline_,
          .server_error = server_error_,
          .latency_ms = latency_ms_,
          .host = {.preset = host_preset_,
                   .os = current.os,
                   .arch = current.arch,
                   .os_version = current.os_version.text()},
          .large_catalog = large_catalog_,
          .empty_account = empty_account_,
          .fail_next_download = fail_next_download_,
          .fail_next_verification = fail_next_verification_,
          .session_expired = expired_name_.has_value(),
          .demo_clock = now_.text()};
}

ipc::ApiResult<ipc::Settings> MockLauncherBackend::settings() {
  return guarded([&]() -> ipc::ApiResult<ipc::Settings> { return current_settings(); });
}

ipc::ApiResult<ipc::Settings> MockLauncherBackend::update_settings(ipc::SettingsPatch patch) {
  return guarded([&] { return apply_settings(patch); });
}

ipc::ApiResult<ipc::DevState> MockLauncherBackend::dev_state() {
  return guarded([&]() -> ipc::ApiResult<ipc::DevState> { return current_dev_state(); });
}

ipc::ApiResult<ipc::DevState> MockLauncherBackend::update_dev_state(ipc::DevStatePatch patch) {
  return guarded([&]() -> ipc::ApiResult<ipc::DevState> {
    if (patch.offline) {
      // The second tick applies the new value (tasks fail while offline).
      tick();
      offline_ = *patch.offline;
      tick();
    }
    if (patch.server_error) server_error_ = *patch.server_error;
    // The catalog simulation is updated only when either switch is in the patch, and it gets both
    // current values.
    if (patch.offline || patch.server_error) catalog_->simulate(offline_, server_error_);
    // For example, a request of 9,000 ms is stored as 5,000.
    if (patch.latency_ms) latency_ms_ = std::min(*patch.latency_ms, MAX_LATENCY_MS);
    if (patch.host) host_preset_ = *patch.host;
    // set_large_catalog runs only when the value actually changes.
    if (patch.large_catalog && *patch.large_catalog != large_catalog_) {
      set_large_catalog(*patch.large_catalog);
    }
    if (patch.empty_account) {
      // Downloads stop only when the empty account is switched on.
      if (*patch.empty_account && !empty_account_) stop_unfinished_downloads();
      empty_account_ = *patch.empty_account;
    }
    if (patch.fail_next_download) fail_next_download_ = *patch.fail_next_download;
    if (patch.fail_next_verification) fail_next_verification_ = *patch.fail_next_verification;
    if (patch.session_expired) {
      // Clearing the switch only forgets the expired name and signs nobody back in; setting it
      // with no one signed in does nothing.
      if (!*patch.session_expired) {
        expired_name_.reset();
      } else if (session_name_) {
        stop_unfinished_downloads();
        expired_name_ = std::move(*session_name_);
        session_name_.reset();
      }
    }
    return current_dev_state();
  });
}

}  // namespace dunverra_mock::launcher
