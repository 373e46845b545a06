// The operations on one product or one download: actions, claims, starts and
// the task controls, uninstalling and opening. Their checks run in a fixed
// order, which decides the answer when several refusals apply.
#include <algorithm>

#include "dunverra/core/rich_text.hpp"
#include "dunverra/core/select.hpp"
#include "dunverra/mock/launcher.hpp"
#include "launcher_internal.hpp"

namespace dunverra_mock::launcher {

using dunverra_core::actions::DownloadActivity;
using dunverra_core::actions::Entitlement;
using dunverra_core::actions::PrimaryAction;
using dunverra_core::actions::ProductActionInputs;
using dunverra_core::actions::ProductActions;
using dunverra_core::manifest::product::Access;
using dunverra_core::manifest::product::Product;
using dunverra_core::manifest::product::ProductKind;
using dunverra_core::manifest::product::ProductStatus;
using dunverra_core::select::ChannelPreference;
using dunverra_ipc::common::IpcErrorCode;

namespace {

// A start refreshes the library only when the last successful fetch is at least 30 seconds old.
constexpr std::uint64_t START_LIBRARY_AGE_MS = 30'000;

// Whether a start may go on with this primary action, and if not, why.
std::optional<IpcErrorCode> start_refusal(const dunverra_core::actions::Cta& primary) {
  // Install and update may start only when enabled, and a disabled one means NotEntitled. States
  // that already have a task or an install answer Conflict. Every other state falls through to
  // NotEntitled.
  switch (primary.action) {
    case PrimaryAction::install:
    case PrimaryAction::update:
      return primary.enabled ? std::nullopt : std::optional(IpcErrorCode::NotEntitled);
    case PrimaryAction::not_compatible:
      return IpcErrorCode::NotCompatible;
    case PrimaryAction::open:
    case PrimaryAction::pause:
    case PrimaryAction::resume:
    case PrimaryAction::retry:
    case PrimaryAction::queued:
    case PrimaryAction::verifying:
    case PrimaryAction::installing:
    case PrimaryAction::installed:
      return IpcErrorCode::Conflict;
    case PrimaryAction::buy_on_site:
    case PrimaryAction::sign_in:
    case PrimaryAction::claim_free:
    case PrimaryAction::view_included:
    case PrimaryAction::license_revoked:
    case PrimaryAction::pending_verification:
    case PrimaryAction::unavailable:
    case PrimaryAction::account_unavailable:
      break;
  }
  return IpcErrorCode::NotEntitled;
}

DownloadActivity to_activity(std::uint8_t code) {
  // Codes above failed become none; codes up to failed are cast directly, so this relies on the
  // enumerators before failed being numbered without gaps.
  if (code > static_cast<std::uint8_t>(DownloadActivity::failed)) return DownloadActivity::none;
  return static_cast<DownloadActivity>(code);
}

}  // namespace

const Product* MockLauncherBackend::find_listed(std::string_view product_id) const {
  const auto found = std::find_if(products_.begin(), products_.end(), [&](const Product& product) {
    // An id that matches only an unlisted product is treated as unknown, so callers answer
    // NotFound.
    return product.product_id == product_id && queries::listed(product);
  });
  return found == products_.end() ? nullptr : &*found;
}

ProductActions MockLauncherBackend::actions_of(const Product& product) const {
  // The actions are computed fresh from the backend's current state on each call. site_page holds
  // only when the account is available and the product has a site URL.
  const ProductActionInputs inputs{
      .product_id = product.product_id,
      .releases = releases_of(product.product_id),
      .installed = installed_version(product.product_id),
      .host = host(),
      .activity = to_activity(downloads_.activity(product.product_id)),
      .entitlement = entitlement(product.product_id).entitlement,
      .status = product.status,
      .kind = product.kind,
      .access = product.access,
      .site_page = account_mode_ != AccountMode::Unavailable && product.site_url.has_value(),
      .allow_beta = channel_ == ChannelPreference::beta,
      .offline = offline()};
  return dunverra_core::actions::product_actions(inputs);
}

ipc::ApiResult<ProductActions> MockLauncherBackend::product_actions(std::string_view product_id) {
  return guarded([&]() -> ipc::ApiResult<ProductActions> {
    tick();
    // The read gate is checked before the lookup, so its refusal wins over NotFound.
    if (auto refused = read_gate()) return tl::unexpected(std::move(*refused));
    const Product* product = find_listed(product_id);
    if (product == nullptr) return tl::unexpected(error(IpcErrorCode::NotFound));
    return actions_of(*product);
  });
}

ipc::ApiResult<ProductActions> MockLauncherBackend::claim_free_product(
    std::string_view product_id) {
  return guarded([&]() -> ipc::ApiResult<ProductActions> {
    tick();
    // Refusals are checked in order: write gate, then NotSignedIn, then NotAllowed in cloud mode,
    // then the product checks.
    if (auto refused = write_gate()) return tl::unexpected(std::move(*refused));
    if (!session_name_) return tl::unexpected(error(IpcErrorCode::NotSignedIn));
    if (account_mode_ == AccountMode::Cloud) return tl::unexpected(error(IpcErrorCode::NotAllowed));
    const Product* product = find_listed(product_id);
    if (product == nullptr) return tl::unexpected(error(IpcErrorCode::NotFound));
    if (product->status != ProductStatus::published || product->access != Access::free) {
      return tl::unexpected(error(IpcErrorCode::NotAllowed));
    }
    // Any entitlement other than not_owned answers Conflict, including one that comes from a
    // bundle or from a test device. The empty-account switch also answers Conflict.
    if (entitlement(product_id).entitlement != Entitlement::not_owned || empty_account_) {
      return tl::unexpected(error(IpcErrorCode::Conflict));
    }
    // The claim is recorded only locally; actions_of reads the entitlement again, so the returned
    // actions already show the claim.
    local_entitlements_.insert_or_assign(
        std::string(product_id),
        EntitlementPair{Entitlement::active, ipc::LicenseSource::FreeClaim});
    return actions_of(*product);
  });
}

// start_download after its tick and write gate; retry_download runs it too.
ipc::ApiResult<ipc::DownloadTask> MockLauncherBackend::start_checked(std::string_view product_id) {
  // The refresh runs before the sign-in check because it calls sync_account, which may end an
  // expired session.
  refresh_library(START_LIBRARY_AGE_MS);
  if (!session_name_) return tl::unexpected(error(IpcErrorCode::NotSignedIn));
  // In cloud mode a start is allowed only when the package engine serves downloads.
  if (account_mode_ == AccountMode::Cloud && !downloads_.is_package()) {
    return tl::unexpected(error(IpcErrorCode::NotAllowed));
  }
  const Product* product = find_listed(product_id);
  if (product == nullptr) return tl::unexpected(error(IpcErrorCode::NotFound));
  const ProductActions actions = actions_of(*product);
  // The primary action decides the refusal; for example, a product whose primary action is open
  // answers Conflict.
  if (auto refused = start_refusal(actions.primary)) return tl::unexpected(error(*refused));

  // The release is chosen for the current host and channel; with no match the start answers
  // NotCompatible, even when the actions allowed it.
  const auto chosen =
      dunverra_core::select::select_latest(releases_of(product->product_id), product->product_id,
                                           host(), channel_ == ChannelPreference::beta);
  if (!chosen) return tl::unexpected(error(IpcErrorCode::NotCompatible));

  const auto& artifact = *chosen->artifact;
  StartRequest request;
  request.product_id = product->product_id;
  request.title = product->title;
  request.version = chosen->release->version;
  // The task is an Update when any version is installed and an Install otherwise.
  request.kind = actions.installed_version ? ipc::DownloadKind::Update : ipc::DownloadKind::Install;
  request.package = PackageSpec{.sha256 = artifact.sha256,
                                .size_bytes = artifact.size_bytes,
                                .format = artifact.format,
                                .arch = artifact.arch,
                                .os = artifact.os,
                                .paid = product->access != Access::free};
  request.size_bytes = artifact.size_bytes;
  // Both switches are spent by every start that gets this far, whichever engine serves it.
  request.fail_download = std::exchange(fail_next_download_, false);
  // Both switches are cleared before downloads_.start, so they are spent even when the start below
  // fails.
  request.fail_verification = std::exchange(fail_next_verification_, false);

  auto task = downloads_.start(request);
  // An engine that declines the request is reported as NotCompatible.
  if (!task) return tl::unexpected(error(IpcErrorCode::NotCompatible));
  return std::move(*task);
}

ipc::ApiResult<ipc::DownloadTask> MockLauncherBackend::start_download(std::string_view product_id) {
  return guarded([&]() -> ipc::ApiResult<ipc::DownloadTask> {
    tick();
    if (auto refused = write_gate()) return tl::unexpected(std::move(*refused));
    return start_checked(product_id);
  });
}

ipc::ApiResult<ipc::DownloadTask> MockLauncherBackend::pause_download(std::string_view task_id) {
  return guarded([&]() -> ipc::ApiResult<ipc::DownloadTask> {
    tick();
    // Pause and cancel skip the write gate, so they still work when that gate would refuse writes.
    auto task = downloads_.pause(task_id);
    if (!task) return tl::unexpected(error(IpcErrorCode::NotFound));
    return std::move(*task);
  });
}

ipc::ApiResult<ipc::DownloadTask> MockLauncherBackend::resume_checked(std::string_view task_id) {
  auto task = downloads_.resume(task_id);
  if (!task) return tl::unexpected(error(IpcErrorCode::NotFound));
  return std::move(*task);
}

ipc::ApiResult<ipc::DownloadTask> MockLauncherBackend::resume_download(std::string_view task_id) {
  return guarded([&]() -> ipc::ApiResult<ipc::DownloadTask> {
    tick();
    if (auto refused = write_gate()) return tl::unexpected(std::move(*refused));
    return resume_checked(task_id);
  });
}

ipc::ApiResult<void> MockLauncherBackend::cancel_download(std::string_view task_id) {
  return guarded([&]() -> ipc::ApiResult<void> {
    tick();
    if (!downloads_.cancel(task_id)) return tl::unexpected(error(IpcErrorCode::NotFound));
    return {};
  });
}

ipc::ApiResult<ipc::DownloadTask> MockLauncherBackend::retry_download(std::string_view task_id) {
  return guarded([&]() -> ipc::ApiResult<ipc::DownloadTask> {
    tick();
    if (auto refused = write_gate()) return tl::unexpected(std::move(*refused));
    // A task that cannot go on from where it stopped is replaced by a new one.
    if (auto product_id = downloads_.take_restartable(task_id)) return start_checked(*product_id);
    return resume_checked(task_id);
  });
}

ipc::ApiResult<std::vector<ipc::DownloadTask>> MockLauncherBackend::downloads() {
  return guarded([&]() -> ipc::ApiResult<std::vector<ipc::DownloadTask>> {
    tick();
    return downloads_.list();
  });
}

ipc::ApiResult<ProductActions> MockLauncherBackend::uninstall_product(std::string_view product_id) {
  return guarded([&]() -> ipc::ApiResult<ProductActions> {
    tick();
    const Product* product = find_listed(product_id);
    // A product that is not installed answers NotFound, not Conflict.
    if (product == nullptr || !installed_version(product_id)) {
      return tl::unexpected(error(IpcErrorCode::NotFound));
    }
    // Any non-zero activity code means a task for this product is still in progress.
    if (downloads_.activity(product_id) != 0) return tl::unexpected(error(IpcErrorCode::Conflict));
    // What the package engine installed stays: only the system can remove it.
    if (package_installed_.contains(product_id)) {
      return tl::unexpected(error(IpcErrorCode::NotAllowed));
    }
    installed_versions_.erase(installed_versions_.find(product_id));
    return actions_of(*product);
  });
}

ipc::ApiResult<ipc::LaunchResult> MockLauncherBackend::open_product(std::string_view product_id) {
  return guarded([&]() -> ipc::ApiResult<ipc::LaunchResult> {
    tick();
    // Opening works only in Demo mode, and the launch is only simulated.
    if (account_mode_ != AccountMode::Demo) return tl::unexpected(error(IpcErrorCode::NotAllowed));
    const Product* product = find_listed(product_id);
    if (product == nullptr) return tl::unexpected(error(IpcErrorCode::NotFound));
    // Only standalone products that are installed and not revoked can be opened.
    if (product->kind != ProductKind::standalone || !installed_version(product_id) ||
        entitlement(product_id).entitlement == Entitlement::revoked) {
      return tl::unexpected(error(IpcErrorCode::NotAllowed));
    }
    return ipc::LaunchResult{std::string(product_id), /*simulated=*/true};
  });
}

ipc::ApiResult<ipc::ExternalLinkResult> MockLauncherBackend::open_external_link(
    std::string_view url) {
  return guarded([&]() -> ipc::ApiResult<ipc::ExternalLinkResult> {
    // Unlike the other operations, this one does not tick. An allowed URL is reported as not
    // opened and simulated.
    if (account_mode_ != AccountMode::Demo || !dunverra_core::rich_text::is_allowlisted_url(url)) {
      return tl::unexpected(error(IpcErrorCode::NotAllowed));
    }
    return ipc::ExternalLinkResult{std::string(url), /*opened=*/false, /*simulated=*/true};
  });
}

}  // namespace dunverra_mock::launcher
