// The five read operations: each ticks, passes the read gate, and hands the
// queries a context that views the backend's own state for this one call.
#include "dunverra/mock/launcher.hpp"
#include "launcher_internal.hpp"

namespace dunverra_mock::launcher {

using dunverra_core::select::ChannelPreference;

namespace {

// A library read refreshes the account library only when the last fetch is at least 30 seconds
// old.
constexpr std::uint64_t LIBRARY_AGE_MS = 30'000;

}  // namespace

queries::QueryContext MockLauncherBackend::query_context() const {
  // The context holds lambdas that capture this, so it stays valid only while the backend lives.
  // It is built anew for each call, after tick, so it sees the state that tick produced.
  return {.products = products_,
          .releases_of = [this](std::string_view product_id) { return releases_of(product_id); },
          .announcements = announcements_,
          .now = now_,
          .host = host(),
          .allow_beta = channel_ == ChannelPreference::beta,
          .offline = offline(),
          .links_allowed = account_mode_ != AccountMode::Unavailable,
          .media_base = media_base_url_,
          .session_name = session_name_,
          .source = source(),
          .entitlement_of = [this](std::string_view product_id) { return entitlement(product_id); },
          .installed_version_of =
              [this](std::string_view product_id) { return installed_version(product_id); },
          .activity_of =
              [this](std::string_view product_id) { return downloads_.activity(product_id); }};
}

ipc::ApiResult<ipc::HomeFeed> MockLauncherBackend::home() {
  return guarded([&]() -> ipc::ApiResult<ipc::HomeFeed> {
    tick();
    if (auto refused = read_gate()) return tl::unexpected(std::move(*refused));
    // tick runs before the gate, so a gate refusal reflects the simulated time after this call's
    // tick.
    return queries::home(query_context());
  });
}

ipc::ApiResult<ipc::CatalogPage> MockLauncherBackend::catalog(ipc::CatalogQuery query) {
  return guarded([&]() -> ipc::ApiResult<ipc::CatalogPage> {
    tick();
    if (auto refused = read_gate()) return tl::unexpected(std::move(*refused));
    return queries::catalog(query_context(), query);
  });
}

ipc::ApiResult<ipc::ProductDetail> MockLauncherBackend::product(std::string_view product_id) {
  return guarded([&]() -> ipc::ApiResult<ipc::ProductDetail> {
    tick();
    if (auto refused = read_gate()) return tl::unexpected(std::move(*refused));
    return queries::product(query_context(), product_id);
  });
}

ipc::ApiResult<ipc::Library> MockLauncherBackend::library() {
  return guarded([&]() -> ipc::ApiResult<ipc::Library> {
    tick();
    if (auto refused = read_gate()) return tl::unexpected(std::move(*refused));
    // The refresh comes after the read gate, so a refused read never fetches. It comes before the
    // context is built, so the context sees the new entitlements.
    refresh_library(LIBRARY_AGE_MS);
    // The session is passed as a callback, so the library query syncs the account only when it
    // needs the session.
    return queries::library(query_context(), [this] { return session_now(); });
  });
}

ipc::ApiResult<std::vector<ipc::AnnouncementView>> MockLauncherBackend::announcements() {
  return guarded([&]() -> ipc::ApiResult<std::vector<ipc::AnnouncementView>> {
    tick();
    if (auto refused = read_gate()) return tl::unexpected(std::move(*refused));
    return queries::announcements(query_context());
  });
}

}  // namespace dunverra_mock::launcher
