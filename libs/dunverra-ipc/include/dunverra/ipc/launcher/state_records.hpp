// Answer records of the commands that show and change the customer's state:
// session, library, download tasks, settings, development switches, opening a
// product or a link, and the catalog status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dunverra/core/select.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/json.hpp"
#include "dunverra/ipc/launcher/feed_records.hpp"

namespace dunverra_ipc::launcher {

// Read from the front end by read_license_source and license_source_from_text, and held optionally
// by LibraryItem; its five texts in the EnumTexts table below follow this order.
enum class LicenseSource : std::uint8_t { Purchase, Redeem, FreeClaim, Bundle, TestDevice };
enum class DownloadKind : std::uint8_t { Install, Update };
// Eight states of a download task; the EnumTexts table below lists their texts in this same order,
// so the two must change together.
enum class DownloadState : std::uint8_t {
  Queued,
  Downloading,
  Paused,
  Verifying,
  Installing,
  Completed,
  Failed,
  Cancelled,
};
// Held by DownloadTask through its optional error field; the text of each value is the entry at
// the same index in its table below.
enum class DownloadError : std::uint8_t {
  Network,
  VerificationFailed,
  NotAuthorized,
  InstallDeclined,
  InstallFailed,
};
// PluginFolder, UiLanguage and ReduceMotion are held both by Settings and, optionally, by
// SettingsPatch.
enum class PluginFolder : std::uint8_t { System, User };
// A single language, which is also the Settings default.
enum class UiLanguage : std::uint8_t { It };
enum class ReduceMotion : std::uint8_t { System, On, Off };
// Detected comes first and is HostDescription's default; DevStatePatch chooses a preset rather
// than an os or arch directly.
enum class HostPreset : std::uint8_t { Detected, WindowsX64, WindowsArm64, MacosArm64, MacosX64 };
// CatalogStatus starts at Checking, the last value here.
enum class CatalogConnection : std::uint8_t { Online, Offline, ServerError, Checking };

// The signed-in state as the front end sees it. Written as one object: "state"
// with the variant's name first, then exactly that variant's fields.
// (The states have no default member initialisers: with them GCC would not
// see SignedOut as default-constructible inside Session.)
struct Session {
  // A default-constructed Session holds this state: std::variant value-initialises its first
  // alternative, so simulated starts false despite having no initialiser.
  struct SignedOut {
    bool simulated;
    bool operator==(const SignedOut&) const = default;
  };
  struct SignedIn {
    std::string display_name;
    bool simulated;
    bool operator==(const SignedIn&) const = default;
  };
  struct Expired {
    std::string display_name;
    bool operator==(const Expired&) const = default;
  };
  // No fields, so any two Unavailable states compare equal.
  struct Unavailable {
    bool operator==(const Unavailable&) const = default;
  };

  // SignedOut must stay first, as the alternative a default-constructed Session holds.
  std::variant<SignedOut, SignedIn, Expired, Unavailable> state;
  bool operator==(const Session&) const = default;
};

// A library row pairs a product card with the customer's entitlement; license_source is optional
// and may be left empty.
struct LibraryItem {
  ProductCard card;
  dunverra_core::actions::Entitlement entitlement;
  std::optional<LicenseSource> license_source;
  bool operator==(const LibraryItem&) const = default;
};

// The library answer carries the session alongside the items, so one answer tells the front end
// both who is signed in and what the list holds.
struct Library {
  Session session;
  std::vector<LibraryItem> items;
  common::DataSource source;
  bool operator==(const Library&) const = default;
};

// task_id is what pause_download, resume_download, cancel_download and retry_download address
// through their TaskArgs.
struct DownloadTask {
  std::string task_id;
  std::string product_id;
  std::string title;
  std::string version;
  DownloadKind kind = DownloadKind::Install;
  DownloadState state = DownloadState::Queued;
  // Progress and speed are 64-bit counts, so sizes beyond 4 GiB fit.
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t speed_bytes_per_second = 0;
  std::optional<std::uint32_t> eta_seconds;
  std::optional<DownloadError> error;
  bool simulated = false;
  bool operator==(const DownloadTask&) const = default;
};

// The full settings as the front end sees them; SettingsPatch mirrors every field here except
// download_dir, so a patch has no way to change it.
struct Settings {
  dunverra_core::select::ChannelPreference channel =
      dunverra_core::select::ChannelPreference::stable;
  bool autostart = false;
  bool notifications = false;
  bool auto_download_updates = false;
  std::uint32_t bandwidth_limit_kbps = 0;
  std::string download_dir;  // shown as is; bytes that are not UTF-8 are written lossily
  PluginFolder plugin_folder = PluginFolder::User;
  UiLanguage language = UiLanguage::It;
  ReduceMotion reduce_motion = ReduceMotion::System;
  bool operator==(const Settings&) const = default;
};

// The machine the launcher acts for, inside the development switches.
struct HostDescription {
  // The defaults describe a macOS arm64 machine under the Detected preset, with os_version empty.
  HostPreset preset = HostPreset::Detected;
  dunverra_core::target::Os os = dunverra_core::target::Os::macos;
  // arch is a HostArch, not the Arch that PlatformSupport rows use.
  dunverra_core::target::HostArch arch = dunverra_core::target::HostArch::arm64;
  std::string os_version;
  bool operator==(const HostDescription&) const = default;
};

// DevStatePatch covers each switch here except demo_clock, and it reaches host only through a
// HostPreset, not through os, arch or os_version.
struct DevState {
  bool offline = false;
  bool server_error = false;
  std::uint32_t latency_ms = 0;
  HostDescription host;
  bool large_catalog = false;
  bool empty_account = false;
  bool fail_next_download = false;
  bool fail_next_verification = false;
  bool session_expired = false;
  std::string demo_clock;  // timestamp text
  bool operator==(const DevState&) const = default;
};

struct LaunchResult {
  std::string product_id;
  bool simulated = false;
  bool operator==(const LaunchResult&) const = default;
};

// opened and simulated are separate flags, so an answer can report a simulated open as well as a
// link that was not opened.
struct ExternalLinkResult {
  std::string url;
  bool opened = false;
  bool simulated = false;
  bool operator==(const ExternalLinkResult&) const = default;
};

// The catalog status as the front end sees it.
struct CatalogStatus {
  std::optional<common::DataOrigin> origin;  // empty while there is no catalog
  CatalogConnection connection = CatalogConnection::Checking;
  std::optional<std::string> fetched_at;
  std::optional<std::string> checked_at;
  std::optional<std::uint64_t> revision;
  std::optional<std::string> environment;  // "local", "staging" or "production"
  std::optional<std::string> api_base;
  std::uint32_t dropped_items = 0;
  bool refreshing = false;
  bool operator==(const CatalogStatus&) const = default;
};

// Each writer emits its record through a JsonWriter, which places commas itself, so these calls
// nest inside arrays and inside other records.
void write_json(json::JsonWriter& w, const Session& session);
void write_json(json::JsonWriter& w, const LibraryItem& item);
void write_json(json::JsonWriter& w, const Library& library);
void write_json(json::JsonWriter& w, const DownloadTask& task);
void write_json(json::JsonWriter& w, const Settings& settings);
void write_json(json::JsonWriter& w, const HostDescription& host);
void write_json(json::JsonWriter& w, const DevState& state);
void write_json(json::JsonWriter& w, const LaunchResult& result);
void write_json(json::JsonWriter& w, const ExternalLinkResult& result);
void write_json(json::JsonWriter& w, const CatalogStatus& status);

}  // namespace dunverra_ipc::launcher

// Each EnumTexts table lists one text per enumerator in declaration order with a fixed array size,
// so a new enumerator needs its text at the same position and the size raised by one.
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::LicenseSource> {
  static constexpr std::array<std::string_view, 5> values{"purchase", "redeem", "free_claim",
                                                          "bundle", "test_device"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::DownloadKind> {
  static constexpr std::array<std::string_view, 2> values{"install", "update"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::DownloadState> {
  static constexpr std::array<std::string_view, 8> values{"queued",    "downloading", "paused",
                                                          "verifying", "installing",  "completed",
                                                          "failed",    "cancelled"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::DownloadError> {
  static constexpr std::array<std::string_view, 5> values{
      "network", "verification_failed", "not_authorized", "install_declined", "install_failed"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::PluginFolder> {
  static constexpr std::array<std::string_view, 2> values{"system", "user"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::UiLanguage> {
  // One entry, matching UiLanguage's single enumerator.
  static constexpr std::array<std::string_view, 1> values{"it"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::ReduceMotion> {
  static constexpr std::array<std::string_view, 3> values{"system", "on", "off"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::HostPreset> {
  static constexpr std::array<std::string_view, 5> values{
      "detected", "windows_x64", "windows_arm64", "macos_arm64", "macos_x64"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::CatalogConnection> {
  static constexpr std::array<std::string_view, 4> values{"online", "offline", "server_error",
                                                          "checking"};
};
