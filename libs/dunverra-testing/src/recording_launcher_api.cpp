/*
 * A launcher API double for tests that answers every request from canned values and keeps a log.
 * Each method appends its operation and argument to `calls`, then returns the error in `failure`
 * when one is set, and otherwise a fixed result. The fixed results are empty feeds, lists and
 * settings, a signed-out session, download tasks echoing the given id, and product actions
 * computed by the core rules for one signed-out macOS arm64 target. Setting `failure` makes every
 * later call fail while still being logged. `latency` is handed back by simulated_latency()
 * without any waiting here.
 */
#include "dunverra/testing/recording_launcher_api.hpp"

#include <string>

namespace dunverra_testing {
namespace {

namespace launcher = dunverra_ipc::launcher;
using launcher::Operation;

// What a paid plug-in without releases offers someone signed out.
launcher::ProductActions plain_actions(std::string_view product_id) {
  // The inputs are the product id, an empty second member, no third value and a macOS 14.5 arm64
  // target; the literal must parse, because the optional is dereferenced without a check.
  const dunverra_core::actions::ProductActionInputs inputs{
      std::string(product_id),
      {},
      std::nullopt,
      {*dunverra_core::target::OsVersion::parse("14.5"), dunverra_core::target::Os::macos,
       dunverra_core::target::HostArch::arm64}};
  // Going through product_actions keeps the canned actions in step with the core rules instead of
  // hard-coding them.
  return dunverra_core::actions::product_actions(inputs);
}

launcher::ProductDetail plain_detail(std::string_view product_id) {
  // The product id is passed for both leading strings of the card; apart from kind, category and
  // the computed actions, every other member is empty or absent.
  launcher::ProductCard card{std::string(product_id),
                             std::string(product_id),
                             dunverra_core::manifest::product::ProductKind::plugin,
                             dunverra_core::manifest::product::Category::utility,
                             "",
                             {},
                             {},
                             {},
                             {},
                             plain_actions(product_id),
                             std::nullopt,
                             std::nullopt};
  // Only the card is filled; the remaining nine members of the detail are value-initialised.
  return {std::move(card), {}, {}, {}, {}, {}, {}, {}, {}, {}};
}

// Only the task and product ids are set; every other member keeps its default.
launcher::DownloadTask task(std::string_view task_id, std::string_view product_id) {
  launcher::DownloadTask task;
  task.task_id = task_id;
  task.product_id = product_id;
  return task;
}

}  // namespace

template <class T>
RecordingLauncherApi::ApiResult<T> RecordingLauncherApi::answer(Operation operation,
                                                                Argument argument, T value) {
  // The call is logged before the failure check, so a failing call still shows in `calls`, in the
  // order made.
  calls.push_back({operation, std::move(argument)});
  // When `failure` holds an error, the canned value built by the caller is discarded and that
  // error is returned instead.
  if (failure) return tl::unexpected(*failure);
  return value;
}

// Logged like the API calls, with an empty argument, so tests can check when the latency was asked
// for.
std::chrono::milliseconds RecordingLauncherApi::simulated_latency() {
  calls.push_back({Operation::SimulatedLatency, {}});
  return latency;
}

auto RecordingLauncherApi::session() -> ApiResult<launcher::Session> {
  return answer(Operation::Session, {}, launcher::Session{launcher::Session::SignedOut{true}});
}

auto RecordingLauncherApi::sign_in() -> ApiResult<launcher::Session> {
  // Always answers signed in as "Demo"; the double keeps no session state, so session() still
  // reports signed out afterwards.
  return answer(Operation::SignIn, {},
                launcher::Session{launcher::Session::SignedIn{"Demo", true}});
}

auto RecordingLauncherApi::sign_out() -> ApiResult<launcher::Session> {
  return answer(Operation::SignOut, {}, launcher::Session{launcher::Session::SignedOut{true}});
}

auto RecordingLauncherApi::home() -> ApiResult<launcher::HomeFeed> {
  return answer(Operation::Home, {}, launcher::HomeFeed{});
}

auto RecordingLauncherApi::catalog(launcher::CatalogQuery query)
    -> ApiResult<launcher::CatalogPage> {
  return answer(Operation::Catalog, std::move(query), launcher::CatalogPage{});
}

auto RecordingLauncherApi::product(std::string_view product_id)
    -> ApiResult<launcher::ProductDetail> {
  return answer(Operation::Product, std::string(product_id), plain_detail(product_id));
}

auto RecordingLauncherApi::product_actions(std::string_view product_id)
    -> ApiResult<launcher::ProductActions> {
  return answer(Operation::ProductActions, std::string(product_id), plain_actions(product_id));
}

auto RecordingLauncherApi::library() -> ApiResult<launcher::Library> {
  return answer(Operation::Library, {}, launcher::Library{});
}

auto RecordingLauncherApi::announcements() -> ApiResult<std::vector<launcher::AnnouncementView>> {
  return answer(Operation::Announcements, {}, std::vector<launcher::AnnouncementView>{});
}

auto RecordingLauncherApi::claim_free_product(std::string_view product_id)
    -> ApiResult<launcher::ProductActions> {
  return answer(Operation::ClaimFreeProduct, std::string(product_id), plain_actions(product_id));
}

auto RecordingLauncherApi::start_download(std::string_view product_id)
    -> ApiResult<launcher::DownloadTask> {
  // The task id is always "task-1", so two downloads started in a row get the same id.
  return answer(Operation::StartDownload, std::string(product_id), task("task-1", product_id));
}

auto RecordingLauncherApi::pause_download(std::string_view task_id)
    -> ApiResult<launcher::DownloadTask> {
  // The returned task echoes the id with an empty product id, since the double does not remember
  // which product a task belongs to.
  return answer(Operation::PauseDownload, std::string(task_id), task(task_id, ""));
}

auto RecordingLauncherApi::resume_download(std::string_view task_id)
    -> ApiResult<launcher::DownloadTask> {
  return answer(Operation::ResumeDownload, std::string(task_id), task(task_id, ""));
}

auto RecordingLauncherApi::cancel_download(std::string_view task_id) -> ApiResult<void> {
  // Repeats answer() by hand because the result here is void, and answer() needs a value of type
  // T.
  calls.push_back({Operation::CancelDownload, std::string(task_id)});
  if (failure) return tl::unexpected(*failure);
  return {};
}

auto RecordingLauncherApi::retry_download(std::string_view task_id)
    -> ApiResult<launcher::DownloadTask> {
  return answer(Operation::RetryDownload, std::string(task_id), task(task_id, ""));
}

auto RecordingLauncherApi::downloads() -> ApiResult<std::vector<launcher::DownloadTask>> {
  return answer(Operation::Downloads, {}, std::vector<launcher::DownloadTask>{});
}

auto RecordingLauncherApi::uninstall_product(std::string_view product_id)
    -> ApiResult<launcher::ProductActions> {
  return answer(Operation::UninstallProduct, std::string(product_id), plain_actions(product_id));
}

auto RecordingLauncherApi::open_product(std::string_view product_id)
    -> ApiResult<launcher::LaunchResult> {
  return answer(Operation::OpenProduct, std::string(product_id),
                launcher::LaunchResult{std::string(product_id), true});
}

auto RecordingLauncherApi::open_external_link(std::string_view url)
    -> ApiResult<launcher::ExternalLinkResult> {
  return answer(Operation::OpenExternalLink, std::string(url),
                launcher::ExternalLinkResult{std::string(url), false, true});
}

auto RecordingLauncherApi::settings() -> ApiResult<launcher::Settings> {
  return answer(Operation::Settings, {}, launcher::Settings{});
}

auto RecordingLauncherApi::update_settings(launcher::SettingsPatch patch)
    -> ApiResult<launcher::Settings> {
  // The patch is logged but not applied: the answer is default settings, and settings() keeps
  // returning defaults.
  return answer(Operation::UpdateSettings, std::move(patch), launcher::Settings{});
}

auto RecordingLauncherApi::dev_state() -> ApiResult<launcher::DevState> {
  return answer(Operation::DevState, {}, launcher::DevState{});
}

auto RecordingLauncherApi::update_dev_state(launcher::DevStatePatch patch)
    -> ApiResult<launcher::DevState> {
  return answer(Operation::UpdateDevState, std::move(patch), launcher::DevState{});
}

auto RecordingLauncherApi::catalog_status() -> ApiResult<launcher::CatalogStatus> {
  return answer(Operation::CatalogStatus, {}, launcher::CatalogStatus{});
}

auto RecordingLauncherApi::refresh_catalog() -> ApiResult<launcher::CatalogStatus> {
  return answer(Operation::RefreshCatalog, {}, launcher::CatalogStatus{});
}

}  // namespace dunverra_testing
