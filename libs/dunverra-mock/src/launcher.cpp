// Construction, the time-driven tick, the catalog view kept in step with its
// source, the current host and data source, the two connection gates and the
// catalog status.
#include "dunverra/mock/launcher.hpp"

#include <chrono>
#include <limits>

#include "dunverra/ipc/launcher/settings_file.hpp"
#include "dunverra/mock/generator.hpp"
#include "launcher_internal.hpp"
#include "stop.hpp"

namespace dunverra_mock::launcher {

using dunverra_cloud::catalog::CatalogData;
using dunverra_cloud::catalog::CatalogOrigin;
using dunverra_cloud::catalog::ConnectionState;
using dunverra_cloud::catalog::FixedCatalog;
using dunverra_core::target::HostArch;
using dunverra_core::target::HostTarget;
using dunverra_core::target::Os;
using dunverra_core::target::OsVersion;
using dunverra_core::time::UtcTimestamp;
using dunverra_ipc::common::DataOrigin;
using dunverra_ipc::common::IpcError;
using dunverra_ipc::common::IpcErrorCode;

namespace {

// The starting value of now_, which stays in place unless a catalog source was supplied.
constexpr std::string_view DEMO_INSTANT = "2026-10-23T12:00:00Z";
constexpr std::size_t GENERATED_PRODUCTS = 1000;
// Five minutes in milliseconds, passed to refresh_library on every tick.
constexpr std::uint64_t TICK_LIBRARY_AGE_MS = 300'000;

// The default wall clock when the options supply none.
std::int64_t system_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // Before the epoch counts as the epoch itself.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

UtcTimestamp demo_instant() {
  // Dereferences the parse result, which relies on the fixed text above being valid.
  return *UtcTimestamp::parse(DEMO_INSTANT);
}

// Copies the dataset's products, releases and announcements into a fixed source tagged as
// embedded.
std::shared_ptr<dunverra_cloud::catalog::CatalogSource> embedded_catalog(
    const data::MockDataset& dataset) {
  CatalogData data;
  data.products = dataset.products;
  data.releases = dataset.releases;
  data.announcements = dataset.announcements;
  return std::make_shared<FixedCatalog>(std::move(data), CatalogOrigin::embedded);
}

// The package engine when the options carry its configuration, else the
// simulated engine, which accounts time from this first reading of the clock.
Downloads make_downloads(std::optional<package_downloads::PackageEngine>& engine,
                         const clock::MonotonicClock& clock) {
  // Moves the engine out of the options' optional.
  if (engine) return Downloads(std::move(*engine));
  return Downloads(downloads::MockDownloads(clock.now_ms()));
}

// Every gate refusal is marked retryable and carries no further details.
IpcError refusal(IpcErrorCode code) {
  return IpcError{code, /*retryable=*/true, {}};
}

}  // namespace

// Options for a demo run: no package engine and no installs or settings file; a null catalog, so
// the constructor falls back to the embedded one; and an empty wall clock, so system_seconds is
// used.
MockLauncherOptions MockLauncherOptions::embedded(HostTarget host, std::string download_dir,
                                                  std::unique_ptr<clock::MonotonicClock> clock) {
  return MockLauncherOptions{.host = std::move(host),
                             .download_dir = std::move(download_dir),
                             .installation_id = "demo-installation",
                             .media_base_url = std::nullopt,
                             .package_engine = std::nullopt,
                             .installs_path = std::nullopt,
                             .settings_path = std::nullopt,
                             .clock = std::move(clock),
                             .catalog = nullptr,
                             .customer = nullptr,
                             .account_mode = AccountMode::Demo,
                             .wall_clock = {}};
}

// Loads the demo dataset, fills entitlements and installed versions, picks the catalog source,
// then applies saved settings before the first catalog and account sync.
MockLauncherBackend::MockLauncherBackend(MockLauncherOptions options)
    : clock_(std::move(options.clock)),
      now_(demo_instant()),
      wall_clock_(options.wall_clock ? std::move(options.wall_clock) : WallClock(system_seconds)),
      installation_id_(std::move(options.installation_id)),
      media_base_url_(std::move(options.media_base_url)),
      host_(std::move(options.host)),
      dataset_(data::load_or_stop()),
      account_mode_(options.account_mode),
      customer_(std::move(options.customer)),
      download_dir_(std::move(options.download_dir)),
      downloads_(make_downloads(options.package_engine, *clock_)) {
  // Keyed by product id, so a later entry for the same product replaces an earlier one.
  for (const data::MockEntitlement& entry : dataset_.account.entitlements) {
    local_entitlements_.insert_or_assign(entry.product_id,
                                         EntitlementPair{entry.status, entry.source});
  }

  // Installs: the file's valid entries, over the demo installations.
  InstallsFile installs_file;
  if (options.installs_path) installs_file = load_installs(*options.installs_path);
  // Demo installs are seeded only in demo mode; entries from the file then override them and are
  // also marked as package installs.
  if (account_mode_ == AccountMode::Demo) {
    for (const auto& [product_id, version] : dataset_.installed) {
      installed_versions_.insert_or_assign(product_id, version);
    }
  }
  for (const auto& [product_id, version] : installs_file.installs) {
    installed_versions_.insert_or_assign(product_id, version);
    package_installed_.insert(product_id);
  }

  // Only a supplied catalog source makes now_ follow the wall clock; the embedded catalog keeps
  // the fixed demo instant.
  live_clock_ = options.catalog != nullptr;
  catalog_ = options.catalog ? std::move(options.catalog) : embedded_catalog(dataset_);
  status_ = catalog_->view().status;
  // An empty object of our own, so that the first sync takes the source's data.
  catalog_data_ = std::make_shared<const CatalogData>();

  const bool package_engine = downloads_.is_package();
  // The demo display name becomes the session name only when the package engine is in use.
  if (package_engine && account_mode_ == AccountMode::Demo) {
    session_name_ = dataset_.account.display_name;
  }
  // Without the package engine, the installs file is read but never rewritten.
  if (options.installs_path && package_engine) {
    // What the user had is kept before the first write replaces it.
    installs_file_.emplace(*options.installs_path, std::move(installs_file.text),
                           installs_file.unreadable
                               ? std::optional(unreadable_path(*options.installs_path))
                               : std::nullopt);
  }

  follow_wall_clock();

  // A settings file that cannot be read still gets a settings_file_ entry; text that fails to
  // parse leaves the defaults, and the result of apply_settings is ignored.
  if (options.settings_path) {
    std::optional<std::string> settings_text = read_small(*options.settings_path);
    settings_file_.emplace(*options.settings_path, settings_text);
    if (settings_text) {
      if (auto patch = dunverra_ipc::launcher::read_settings_file(*settings_text)) {
        (void)apply_settings(*patch);
      }
    }
  }

  // Both syncs run last, once installs, host options and settings are in place.
  sync_catalog();
  sync_account();
}

MockLauncherBackend::~MockLauncherBackend() = default;

void MockLauncherBackend::follow_wall_clock() {
  if (live_clock_) now_ = UtcTimestamp::from_unix_seconds(wall_clock_());
}

// Downloads advance first, using the offline state from the previous sync, so completions are
// recorded before the catalog and library are refreshed.
void MockLauncherBackend::tick() {
  const std::uint64_t ms = clock_->now_ms();
  record_completions(downloads_.advance(ms, offline()));
  sync_catalog();
  refresh_library(TICK_LIBRARY_AGE_MS);
}

void MockLauncherBackend::record_completions(const std::vector<Completed>& completions) {
  // Both engines record the finished version, but only package completions are remembered as
  // package installs.
  for (const Completed& done : completions) {
    if (downloads_.is_package()) package_installed_.insert(done.product_id);
    installed_versions_.insert_or_assign(done.product_id, done.version);
  }
  // With the package engine and an installs file, this runs on every call, even with no
  // completions, and rewrites the file from each package install whose version is known.
  if (downloads_.is_package() && installs_file_) {
    InstalledVersions listed;
    for (const std::string& product_id : package_installed_) {
      if (const auto found = installed_versions_.find(product_id);
          found != installed_versions_.end()) {
        listed.insert_or_assign(product_id, found->second);
      }
    }
    installs_file_->write(installs_file_text(listed));
  }
}

void MockLauncherBackend::sync_catalog() {
  auto view = catalog_->view();
  status_ = std::move(view.status);
  follow_wall_clock();
  // Compares shared pointers, so products and releases are rebuilt only when the source hands out
  // a new data object; the status is refreshed either way.
  if (view.data == catalog_data_) return;
  catalog_data_ = std::move(view.data);
  announcements_ = catalog_data_->announcements;
  // Rebuilds with the current flag, so a large-catalog choice survives new source data.
  set_large_catalog(large_catalog_);
}

void MockLauncherBackend::set_large_catalog(bool on) {
  large_catalog_ = on;
  // Both products_ and releases_ are always rebuilt from the source data, so switching the flag
  // off simply drops the generated part.
  products_ = catalog_data_->products;
  std::vector<dunverra_core::manifest::release::ReleaseManifest> releases =
      catalog_data_->releases_for(installation_id_);
  if (on) {
    // The 1000 generated products are built once, with a fixed seed, and reused on every later
    // rebuild.
    if (!generated_) {
      auto catalog = generator::generate_catalog(GENERATED_PRODUCTS, generator::BACKEND_SEED);
      if (!catalog)
        stop("generated catalog: " + std::string(generator::to_string(catalog.error())));
      generated_.emplace(std::move(catalog->products), std::move(catalog->releases));
    }
    // Generated entries are appended after the source's own products and releases.
    products_.insert(products_.end(), generated_->first.begin(), generated_->first.end());
    releases.insert(releases.end(), generated_->second.begin(), generated_->second.end());
  }
  releases_.clear();
  for (auto& release : releases) {
    // Copied before the release is moved into the map.
    const std::string product_id = release.product_id;
    releases_[product_id].push_back(std::move(release));
  }
}

HostTarget MockLauncherBackend::host() const {
  const auto preset = [](Os os, HostArch arch, std::string_view version) {
    return HostTarget{*OsVersion::parse(version), os, arch};
  };
  // Presets replace the detected host with fixed OS versions; Detected falls through to the host
  // given in the options.
  switch (host_preset_) {
    case ipc::HostPreset::WindowsX64:
      return preset(Os::windows, HostArch::x64, "10.0.26100");
    case ipc::HostPreset::WindowsArm64:
      return preset(Os::windows, HostArch::arm64, "10.0.26100");
    case ipc::HostPreset::MacosArm64:
      return preset(Os::macos, HostArch::arm64, "14.5");
    case ipc::HostPreset::MacosX64:
      return preset(Os::macos, HostArch::x64, "13.6");
    case ipc::HostPreset::Detected:
      break;
  }
  return host_;
}

bool MockLauncherBackend::offline() const {
  // Offline when either the local offline flag is set or the catalog source reports offline.
  return offline_ || status_.connection == ConnectionState::offline;
}

dunverra_ipc::common::DataSource MockLauncherBackend::source() const {
  // Falls back to the current instant and to Cache when the source has no fetch time or origin
  // yet.
  return {.synthetic = true,
          .offline = offline(),
          .fetched_at = status_.fetched_at ? *status_.fetched_at : now_.text(),
          .origin = status_.origin ? to_data_origin(*status_.origin) : DataOrigin::Cache};
}

std::optional<dunverra_core::version::Version> MockLauncherBackend::installed_version(
    std::string_view product_id) const {
  // An empty account hides every installed version, whether it came from the demo data or from the
  // installs file.
  if (empty_account_) return std::nullopt;
  const auto found = installed_versions_.find(product_id);
  if (found == installed_versions_.end()) return std::nullopt;
  return found->second;
}

views::Releases MockLauncherBackend::releases_of(std::string_view product_id) const {
  const auto found = releases_.find(product_id);
  if (found == releases_.end()) return {};
  return found->second;
}

std::optional<IpcError> MockLauncherBackend::read_gate() const {
  // No origin means no catalog data yet: reads fail as Offline when offline, and as
  // ServerUnavailable otherwise.
  if (!status_.origin) {
    return refusal(offline() ? IpcErrorCode::Offline : IpcErrorCode::ServerUnavailable);
  }
  // The simulated server error blocks only reads of the embedded catalog, and not while offline_
  // is set, so offline reads are still served from embedded data.
  if (*status_.origin == CatalogOrigin::embedded && server_error_ && !offline_) {
    return refusal(IpcErrorCode::ServerUnavailable);
  }
  return std::nullopt;
}

std::optional<IpcError> MockLauncherBackend::write_gate() const {
  // Offline is checked first, so it wins over a server error; writes also fail when the source
  // itself is in its server error state.
  if (offline()) return refusal(IpcErrorCode::Offline);
  if (server_error_ || status_.connection == ConnectionState::server_error) {
    return refusal(IpcErrorCode::ServerUnavailable);
  }
  return std::nullopt;
}

ipc::CatalogStatus MockLauncherBackend::ipc_status() const {
  ipc::CatalogStatus status;
  if (status_.origin) status.origin = to_data_origin(*status_.origin);
  // Maps each source connection state to the matching IPC state, one to one.
  switch (status_.connection) {
    case ConnectionState::online:
      status.connection = ipc::CatalogConnection::Online;
      break;
    case ConnectionState::offline:
      status.connection = ipc::CatalogConnection::Offline;
      break;
    case ConnectionState::server_error:
      status.connection = ipc::CatalogConnection::ServerError;
      break;
    case ConnectionState::checking:
      status.connection = ipc::CatalogConnection::Checking;
      break;
  }
  status.fetched_at = status_.fetched_at;
  status.checked_at = status_.checked_at;
  status.revision = status_.revision;
  if (status_.environment) {
    status.environment = std::string(dunverra_core::to_text(*status_.environment));
  }
  status.api_base = status_.api_base;
  status.dropped_items = status_.dropped_items;
  status.refreshing = status_.refreshing;
  return status;
}

std::chrono::milliseconds MockLauncherBackend::simulated_latency() {
  return std::chrono::milliseconds(latency_ms_);
}

ipc::ApiResult<ipc::CatalogStatus> MockLauncherBackend::catalog_status() {
  return guarded([&]() -> ipc::ApiResult<ipc::CatalogStatus> {
    // Syncs first, so the reported status matches the source at this moment.
    sync_catalog();
    return ipc_status();
  });
}

ipc::ApiResult<ipc::CatalogStatus> MockLauncherBackend::refresh_catalog() {
  return guarded([&]() -> ipc::ApiResult<ipc::CatalogStatus> {
    // Only requests a refresh; the returned status is whatever the source reports right after the
    // request.
    catalog_->request_refresh();
    sync_catalog();
    return ipc_status();
  });
}

}  // namespace dunverra_mock::launcher
