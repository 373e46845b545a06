/*
 * Builds the application's shared state at start-up: the local data directory, the cloud client, a
 * catalog sync on its own thread, the media store, the backend options, and the customer account
 * with a package engine when the sign-in site passes its check. The media store is registered
 * early. Customer and Backend are registered last, so any error return leaves them unregistered.
 * Each failure becomes the returned error text.
 */
#include "dunverra/desktop/setup.hpp"

#include <cstdio>
#include <memory>

#include "dunverra/cloud/cache.hpp"
#include "dunverra/cloud/client.hpp"
#include "dunverra/cloud/sync.hpp"
#include "dunverra/core/platform/linux_host.hpp"
#include "dunverra/desktop/commands.hpp"
#include "dunverra/mock/clock.hpp"
#include "dunverra/mock/customer_session.hpp"
#include "dunverra/mock/launcher.hpp"

namespace dunverra_desktop_launcher {
namespace {

namespace fs = std::filesystem;
namespace cloud = dunverra_cloud;
namespace mock = dunverra_mock;
using dunverra_core::platform::PluginFormat;
using Platform = dunverra_core::platform::linux_host::LinuxPlatform;

}  // namespace

namespace account {

// Gathers the standard VST3 and Audio Unit plug-in folders from the Linux platform; one failed
// lookup fails the whole engine. The engine keeps its packages under data_dir/packages.
tl::expected<mock::package_downloads::PackageEngine, std::string> assemble(
    cloud::download::PackageDownloader downloader, const fs::path& data_dir) {
  Platform platform;
  std::vector<fs::path> plugin_dirs;
  for (const PluginFormat format : {PluginFormat::vst3, PluginFormat::audio_unit}) {
    auto folders = platform.standard_directories(format);
    if (!folders) return tl::unexpected(folders.error().message());
    for (const auto& folder : *folders) plugin_dirs.push_back(folder.path);
  }
  return mock::package_downloads::PackageEngine{std::move(downloader), data_dir / "packages",
                                                std::make_unique<Platform>(),
                                                std::move(plugin_dirs), config::kInstallWait};
}

}  // namespace account

tl::expected<void, std::string> setup(AppHandle& app, const SetupConfig& config) {
  // 1-3: the data directory and the paths under it.
  auto resolved = app_local_data_dir(config::kIdentifier);
  if (!resolved) return tl::unexpected(resolved.error());
  const fs::path data_dir = *resolved;
  const std::string download_dir = (data_dir / "downloads").string();  // never created
  const fs::path cache_dir = data_dir / "cache";

  // 4-8: the cloud client, the catalog sync with its thread, the media store.
  auto api = cloud::client::ApiClient::create(config.api_base);
  if (!api) return tl::unexpected(api.error().message());
  // The sync is shared, so the spawned thread and the backend's catalog option use one instance.
  auto sync = std::make_shared<cloud::sync::CatalogSync>(cloud::sync::snapshot_fetcher(*api),
                                                         cloud::cache::CatalogCache(cache_dir));
  cloud::sync::CatalogSync::spawn(sync, config.sync_interval);
  // The media scheme handler looks this store up by type; without it, every media request gets a
  // 404.
  app.state().manage(std::make_shared<cloud::cache::MediaStore>(cache_dir, *api));

  // 9-15: the backend's options.
  const auto host = detected_host();
  auto options = mock::launcher::MockLauncherOptions::embedded(
      host, download_dir, std::make_unique<mock::clock::SystemClock>());
  options.catalog = sync;
  options.installation_id = installation_id(data_dir);
  options.media_base_url = std::string(config::kMediaBaseUrl);
  options.settings_path = data_dir / "settings.json";

  // 16-21: the customer account and the package engine, when the sign-in
  // site can be used at all.
  auto platform = std::make_shared<Platform>();
  auto customer = std::make_shared<commands::Customer>();
  // An unusable site doesn't stop start-up: the backend runs with the account unavailable, and
  // Customer stays default-constructed.
  if (!sign_in_site_usable(config.sign_in_site)) {
    options.account_mode = mock::launcher::AccountMode::Unavailable;
  } else {
    std::error_code failed;
    // The directory is made before the account opens under it, and a failure here ends the setup.
    fs::create_directories(data_dir, failed);
    if (failed) return tl::unexpected(failed.message());
    auto account = cloud::account::CustomerAccount::open(
        cloud::oauth::OAuthConfig{config.sign_in_site, config.callback_ports}, *api, platform,
        platform, data_dir);
    if (!account) return tl::unexpected(account.error().message());
    options.account_mode = mock::launcher::AccountMode::Cloud;
    options.customer = std::make_shared<mock::launcher::CustomerAccountSession>(*account);

    auto downloader = cloud::download::PackageDownloader::create(*api);
    if (!downloader) return tl::unexpected(downloader.error().message());
    // The same account feeds the backend session, the downloader and the sign-in command.
    auto engine = account::assemble(std::move(*downloader).with_customer(*account), data_dir);
    if (!engine) return tl::unexpected(engine.error());
    options.package_engine = std::move(*engine);
    options.installs_path = data_dir / "installs.json";
    *customer = commands::Customer{commands::account_sign_in(*account), platform};
  }

  // 22-24: the account and the backend as shared state.
  app.state().manage(customer);
  // The backend takes ownership of the options, so they are not used after this point.
  app.state().manage(std::make_shared<commands::Backend>(
      std::make_unique<mock::launcher::MockLauncherBackend>(std::move(options))));
  return {};
}

}  // namespace dunverra_desktop_launcher
