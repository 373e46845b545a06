// Request records: the inputs the front end sends under "args", and their
// readers. Unknown keys are skipped; a record can also be given as an array of
// its field values in order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/ipc/json.hpp"
#include "dunverra/ipc/launcher/state_records.hpp"

namespace dunverra_ipc::launcher {

enum class CatalogSort : std::uint8_t { Newest, Title };
enum class LicenseFilter : std::uint8_t { Owned, NotOwned, Free };

// The filter and order of a catalog page; every key may be left out.
struct CatalogQuery {
  std::string text;
  std::vector<dunverra_core::manifest::product::ProductKind> kinds;
  std::vector<dunverra_core::target::Os> os;
  std::vector<dunverra_core::manifest::product::Format> formats;
  std::vector<dunverra_core::manifest::product::Category> categories;
  std::vector<LicenseFilter> license;
  CatalogSort sort = CatalogSort::Newest;
  bool operator==(const CatalogQuery&) const = default;
};

struct TaskArgs {
  std::string task_id;
  bool operator==(const TaskArgs&) const = default;
};

struct LinkArgs {
  std::string url;
  bool operator==(const LinkArgs&) const = default;
};

// A change of the user's settings, also the content of the settings file:
// absent fields stay as they are. There is no download directory here.
struct SettingsPatch {
  std::optional<dunverra_core::select::ChannelPreference> channel;
  std::optional<bool> autostart;
  std::optional<bool> notifications;
  std::optional<bool> auto_download_updates;
  std::optional<std::uint32_t> bandwidth_limit_kbps;
  std::optional<PluginFolder> plugin_folder;
  std::optional<UiLanguage> language;
  std::optional<ReduceMotion> reduce_motion;
  bool operator==(const SettingsPatch&) const = default;
};

// A change of the development switches: absent fields stay as they are.
struct DevStatePatch {
  std::optional<bool> offline;
  std::optional<bool> server_error;
  std::optional<std::uint32_t> latency_ms;
  std::optional<HostPreset> host;
  std::optional<bool> large_catalog;
  std::optional<bool> empty_account;
  std::optional<bool> fail_next_download;
  std::optional<bool> fail_next_verification;
  std::optional<bool> session_expired;
  bool operator==(const DevStatePatch&) const = default;
};

json::ReadResult<CatalogQuery> read_catalog_query(const nlohmann::json& value);
json::ReadResult<TaskArgs> read_task_args(const nlohmann::json& value);
json::ReadResult<LinkArgs> read_link_args(const nlohmann::json& value);
json::ReadResult<SettingsPatch> read_settings_patch(const nlohmann::json& value);
json::ReadResult<DevStatePatch> read_dev_state_patch(const nlohmann::json& value);

json::ReadResult<LicenseSource> read_license_source(const nlohmann::json& value);
// Reads the value at the start of `text` (what follows it is left alone); a
// refusal ends with the line and column where it was found.
tl::expected<LicenseSource, std::string> license_source_from_text(std::string_view text);

}  // namespace dunverra_ipc::launcher

template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::CatalogSort> {
  static constexpr std::array<std::string_view, 2> values{"newest", "title"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::LicenseFilter> {
  static constexpr std::array<std::string_view, 3> values{"owned", "not_owned", "free"};
};
