// Who is signed in and what the account may use: the session per account
// mode, the customer account mirrored through CustomerSession, the throttled
// library refresh and the entitlement of each product.
#include <algorithm>

#include "dunverra/core/overloaded.hpp"
#include "dunverra/mock/launcher.hpp"
#include "launcher_internal.hpp"

namespace dunverra_mock::launcher {

using dunverra_cloud::sites::EntitlementSource;
using dunverra_cloud::sites::EntitlementState;
using dunverra_core::Overloaded;
using dunverra_core::actions::Entitlement;
using dunverra_core::manifest::product::Access;
using dunverra_core::manifest::product::ProductKind;
using dunverra_ipc::common::IpcErrorCode;
using dunverra_ipc::launcher::LicenseSource;

namespace {

// Used when the account names neither a display name nor an e-mail.
constexpr std::string_view DEFAULT_NAME = "DUNVERRA";

// Any state other than active is revoked, even when the item is held; an active held item is
// pending_verification. Coupon and pass map to Redeem, free_claim maps to FreeClaim, and purchase
// and other stay Purchase.
EntitlementPair cloud_entitlement(const dunverra_cloud::public_api::MeLibraryItem& item) {
  Entitlement entitlement = Entitlement::active;
  if (item.state != EntitlementState::active) {
    entitlement = Entitlement::revoked;
  } else if (item.held) {
    entitlement = Entitlement::pending_verification;
  }
  LicenseSource source = LicenseSource::Purchase;
  switch (item.source) {
    case EntitlementSource::free_claim:
      source = LicenseSource::FreeClaim;
      break;
    case EntitlementSource::coupon:
    case EntitlementSource::pass:
      source = LicenseSource::Redeem;
      break;
    case EntitlementSource::purchase:
    case EntitlementSource::other:
      break;
  }
  return {entitlement, source};
}

// The errors that say the account's session is over.
bool session_ended(const AccountError& error) {
  // Any other account error leaves the session as it is.
  return error.kind == AccountError::Kind::NotSignedIn || error.kind == AccountError::Kind::Expired;
}

}  // namespace

ipc::Session MockLauncherBackend::current_session() const {
  const bool simulated = account_mode_ == AccountMode::Demo;
  // Unavailable is checked before any name, and simulated is true only in Demo mode.
  if (account_mode_ == AccountMode::Unavailable) return {ipc::Session::Unavailable{}};
  if (session_name_) return {ipc::Session::SignedIn{*session_name_, simulated}};
  // expired_name_ may be an empty string, which still reports Expired instead of SignedOut.
  if (expired_name_) return {ipc::Session::Expired{*expired_name_}};
  return {ipc::Session::SignedOut{simulated}};
}

ipc::Session MockLauncherBackend::session_now() {
  // In Unavailable mode the customer account is not asked at all.
  if (account_mode_ == AccountMode::Unavailable) return {ipc::Session::Unavailable{}};
  sync_account();
  return current_session();
}

void MockLauncherBackend::reset_account_data() {
  cloud_entitlements_.clear();
  last_library_fetch_.reset();
  profile_name_.reset();
}

void MockLauncherBackend::stop_unfinished_downloads() {
  downloads_.stop_unfinished();
}

void MockLauncherBackend::sync_account() {
  // Without a customer account, the session fields are changed only by the demo operations.
  if (!customer_) return;
  const AccountStatus status = customer_->status();
  std::visit(Overloaded{
                 [&](const AccountStatus::SignedIn& signed_in) {
                   // The name from the last library fetch wins over the e-mail; DEFAULT_NAME is
                   // used only when neither exists.
                   if (profile_name_) {
                     session_name_ = *profile_name_;
                   } else if (signed_in.email) {
                     session_name_ = *signed_in.email;
                   } else {
                     session_name_ = std::string(DEFAULT_NAME);
                   }
                   expired_name_.reset();
                 },
                 [&](const AccountStatus::SignedOut&) {
                   // Downloads stop only on the change from signed in to signed out.
                   if (session_name_) {
                     stop_unfinished_downloads();
                     session_name_.reset();
                   }
                   expired_name_.reset();
                   reset_account_data();
                 },
                 [&](const AccountStatus::Expired&) {
                   if (session_name_) {
                     stop_unfinished_downloads();
                     // The name moves into expired_name_, so the expired session still shows who
                     // was signed in.
                     expired_name_ = std::move(*session_name_);
                   } else if (!expired_name_) {
                     // An expiry with no known name stores an empty name, so Expired is reported
                     // instead of SignedOut.
                     expired_name_ = std::string();
                   }
                   session_name_.reset();
                   reset_account_data();
                 },
             },
             status.state);
}

void MockLauncherBackend::refresh_library(std::uint64_t max_age_ms) {
  if (!customer_) return;
  sync_account();
  if (!session_name_) return;
  const std::uint64_t ms = clock_->now_ms();
  if (last_library_fetch_) {
    // A clock that has gone backwards gives an age of 0. For example, a fetch at 100000 ms and a
    // call at 120000 ms with a limit of 30000 ms gives an age of 20000, so nothing is fetched.
    const std::uint64_t age = ms >= *last_library_fetch_ ? ms - *last_library_fetch_ : 0;
    if (age < max_age_ms) return;
  }
  auto library = customer_->library();
  if (!library) {
    // Nothing is reported and the throttle stays, so the next call asks again.
    if (session_ended(library.error())) sync_account();
    return;
  }
  Entitlements entitlements;
  for (const auto& item : library->items) {
    // When product ids repeat, the later item wins.
    entitlements.insert_or_assign(item.product_id.text(), cloud_entitlement(item));
  }
  cloud_entitlements_ = std::move(entitlements);
  last_library_fetch_ = ms;
  const auto& account = library->account;
  // display_name is preferred, then the e-mail; with neither, the profile name is cleared and
  // sync_account falls back.
  profile_name_ = account.display_name ? account.display_name : account.email;
  // This sync applies the fresh profile name to session_name_.
  sync_account();
}

queries::ProductEntitlement MockLauncherBackend::entitlement(std::string_view product_id) const {
  // Unavailable and signed-out answers come before any mode-specific lookup.
  if (account_mode_ == AccountMode::Unavailable) return {Entitlement::account_unavailable, {}};
  if (!session_name_) return {Entitlement::signed_out, {}};
  const auto product = std::find_if(products_.begin(), products_.end(), [&](const auto& each) {
    return each.product_id == product_id;
  });
  const auto pair = [](const EntitlementPair& found) {
    return queries::ProductEntitlement{found.first, found.second};
  };

  if (account_mode_ == AccountMode::Cloud) {
    if (const auto found = cloud_entitlements_.find(product_id);
        found != cloud_entitlements_.end()) {
      return pair(found->second);
    }
    // A free product sold nowhere on the site is everybody's.
    if (product != products_.end() && product->access == Access::free &&
        !product->site_product_slug) {
      return {Entitlement::active, LicenseSource::FreeClaim};
    }
    return {Entitlement::not_owned, {}};
  }

  // The empty-account switch overrides every local source, including test devices, claims and
  // bundles.
  if (empty_account_) return {Entitlement::not_owned, {}};
  // On a test machine with the package engine every paid product may be installed.
  if (downloads_.is_package() && product != products_.end() && product->access == Access::paid) {
    return {Entitlement::active, LicenseSource::TestDevice};
  }
  if (const auto found = local_entitlements_.find(product_id); found != local_entitlements_.end()) {
    return pair(found->second);
  }
  // An item of a bundle is owned only through a bundle held locally as active; a revoked or
  // pending bundle grants nothing.
  for (const auto& bundle : products_) {
    if (bundle.kind != ProductKind::bundle ||
        std::find(bundle.bundle_items.begin(), bundle.bundle_items.end(), product_id) ==
            bundle.bundle_items.end()) {
      continue;
    }
    const auto owned = local_entitlements_.find(bundle.product_id);
    if (owned != local_entitlements_.end() && owned->second.first == Entitlement::active) {
      return {Entitlement::active, LicenseSource::Bundle};
    }
  }
  return {Entitlement::not_owned, {}};
}

ipc::ApiResult<ipc::Session> MockLauncherBackend::session() {
  return guarded([&]() -> ipc::ApiResult<ipc::Session> { return session_now(); });
}

ipc::ApiResult<ipc::Session> MockLauncherBackend::sign_in() {
  return guarded([&]() -> ipc::ApiResult<ipc::Session> {
    switch (account_mode_) {
      case AccountMode::Cloud:
        // The browser sign-in has already run in the shell: read the new account.
        reset_account_data();
        // The library is cleared first and refreshed with an age of 0, so the fetch always runs
        // and reads the new account.
        refresh_library(0);
        if (!session_name_) return tl::unexpected(error(IpcErrorCode::NotSignedIn));
        return session_now();
      case AccountMode::Unavailable:
        return tl::unexpected(error(IpcErrorCode::NotAllowed));
      case AccountMode::Demo:
        break;
    }
    // Demo sign-in passes the write gate and takes the dataset account's display name.
    if (auto refused = write_gate()) return tl::unexpected(std::move(*refused));
    session_name_ = dataset_.account.display_name;
    expired_name_.reset();
    return session_now();
  });
}

ipc::ApiResult<ipc::Session> MockLauncherBackend::sign_out() {
  return guarded([&]() -> ipc::ApiResult<ipc::Session> {
    // Downloads stop even when the customer sign-out below fails.
    stop_unfinished_downloads();
    if (customer_) {
      // If the customer sign-out fails, the session fields stay as they were and the answer is
      // Internal.
      if (!customer_->sign_out()) return tl::unexpected(error(IpcErrorCode::Internal));
      reset_account_data();
    }
    session_name_.reset();
    expired_name_.reset();
    return session_now();
  });
}

}  // namespace dunverra_mock::launcher
