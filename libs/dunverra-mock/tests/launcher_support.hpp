// Doubles and fixtures for the backend's tests: a catalog source and a
// customer session that the test drives, the demo backend on a clock the
// test moves, and small readers of answers.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dunverra/cloud/public_api.hpp"
#include "dunverra/mock/launcher.hpp"
#include "dunverra/mock/testing/manual_clock.hpp"

namespace launcher_support {

namespace ipc = dunverra_ipc::launcher;
using dunverra_cloud::account::AccountError;
using dunverra_cloud::account::AccountStatus;
using dunverra_cloud::catalog::CatalogData;
using dunverra_cloud::catalog::CatalogOrigin;
using dunverra_cloud::catalog::CatalogStatus;
using dunverra_cloud::catalog::CatalogView;
using dunverra_cloud::catalog::ConnectionState;
using dunverra_cloud::public_api::MeLibrary;
using dunverra_ipc::common::IpcError;
using dunverra_ipc::common::IpcErrorCode;
using dunverra_mock::launcher::AccountMode;
using dunverra_mock::launcher::MockLauncherBackend;
using dunverra_mock::launcher::MockLauncherOptions;
using dunverra_mock::testing::ManualClock;

inline dunverra_core::version::Version version(const char* text) {
  return *dunverra_core::version::parse_version(text);
}

inline dunverra_core::target::HostTarget mac_arm64() {
  return {*dunverra_core::target::OsVersion::parse("14.5"), dunverra_core::target::Os::macos,
          dunverra_core::target::HostArch::arm64};
}

// A catalog whose status and data the test sets; it records what it is told.
class FakeSource final : public dunverra_cloud::catalog::CatalogSource {
 public:
  FakeSource(CatalogStatus status, std::shared_ptr<const CatalogData> data)
      : view_{std::move(status), std::move(data)} {}

  CatalogView view() const override {
    std::lock_guard lock(mutex_);
    ++views;
    return view_;
  }
  void request_refresh() override { ++refreshes; }
  void simulate(bool offline, bool server_error) override {
    simulated.emplace_back(offline, server_error);
  }
  void set(CatalogStatus status, std::shared_ptr<const CatalogData> data) {
    std::lock_guard lock(mutex_);
    view_ = {std::move(status), std::move(data)};
  }
  void set_status(CatalogStatus status) {
    std::lock_guard lock(mutex_);
    view_.status = std::move(status);
  }

  mutable int views = 0;
  int refreshes = 0;
  std::vector<std::pair<bool, bool>> simulated;

 private:
  mutable std::mutex mutex_;
  CatalogView view_;
};

inline CatalogStatus status_of(std::optional<CatalogOrigin> origin, ConnectionState connection) {
  CatalogStatus status;
  status.origin = origin;
  status.connection = connection;
  return status;
}

// A customer account whose answers the test sets; it counts the requests.
class SessionDouble final : public dunverra_mock::launcher::CustomerSession {
 public:
  AccountStatus status() override { return account; }
  tl::expected<MeLibrary, AccountError> library() override {
    ++library_calls;
    if (library_throws) throw std::runtime_error("broken account");
    if (status_after_library) account = *status_after_library;
    if (!library_answers.empty()) {
      auto answer = std::move(library_answers.front());
      library_answers.pop_front();
      return answer;
    }
    return library_answer;
  }
  tl::expected<AccountStatus, AccountError> sign_out() override {
    ++sign_outs;
    if (sign_out_fails) return tl::unexpected(AccountError::of(AccountError::Kind::Unavailable));
    account = {AccountStatus::SignedOut{}};
    return account;
  }

  AccountStatus account{AccountStatus::SignedOut{}};
  // One answer per call first, then this one for ever.
  std::deque<tl::expected<MeLibrary, AccountError>> library_answers;
  tl::expected<MeLibrary, AccountError> library_answer =
      tl::unexpected(AccountError::of(AccountError::Kind::Unavailable));
  bool sign_out_fails = false;
  bool library_throws = false;
  // What the account says once a library request has run (a request may find the session over).
  std::optional<AccountStatus> status_after_library;
  int library_calls = 0;
  int sign_outs = 0;
};

inline AccountStatus signed_in(std::optional<std::string> email = std::nullopt) {
  return {AccountStatus::SignedIn{"acct-1", std::move(email)}};
}

// A library with `account` (the JSON of its account object) and items given
// as (product id, site slug, state, source, held).
struct LibraryItem {
  std::string product_id;
  std::string state = "active";
  std::string source = "purchase";
  bool held = false;
};
inline MeLibrary library_of(const nlohmann::json& account, const std::vector<LibraryItem>& items) {
  nlohmann::json body = {{"schema_version", 1},
                         {"account", account},
                         {"items", nlohmann::json::array()},
                         {"checked_at", "2026-10-23T12:00:00Z"}};
  for (const LibraryItem& item : items) {
    body["items"].push_back({{"product_id", item.product_id},
                             {"site_product_slug", item.product_id},
                             {"state", item.state},
                             {"source", item.source},
                             {"held", item.held}});
  }
  auto read = dunverra_cloud::public_api::read_me_library(body.dump());
  EXPECT_TRUE(read) << read.error().display();
  return *read;
}
inline nlohmann::json account_json(std::optional<std::string> display_name,
                                   std::optional<std::string> email) {
  nlohmann::json account = {{"id", "0a1b2c3d-4e5f-6789-abcd-ef0123456789"},
                            {"email_verified", true}};
  if (display_name) account["display_name"] = *display_name;
  if (email) account["email"] = *email;
  return account;
}

// The embedded demo backend on a clock the test moves.
struct Demo {
  explicit Demo(std::function<void(MockLauncherOptions&)> adjust = {}) {
    auto owned = std::make_unique<ManualClock>(0);
    clock = owned.get();
    auto options =
        MockLauncherOptions::embedded(mac_arm64(), "/home/demo/Downloads", std::move(owned));
    if (adjust) adjust(options);
    backend = std::make_unique<MockLauncherBackend>(std::move(options));
  }
  MockLauncherBackend& operator*() { return *backend; }
  MockLauncherBackend* operator->() { return backend.get(); }

  ManualClock* clock;  // owned by the backend
  std::unique_ptr<MockLauncherBackend> backend;
};

template <class T>
IpcErrorCode code_of(const ipc::ApiResult<T>& result) {
  EXPECT_FALSE(result.has_value());
  return result ? IpcErrorCode::Internal : result.error().code;
}

// The answer's error code, or "ok" when it succeeded.
template <class T>
std::string outcome(const ipc::ApiResult<T>& result) {
  if (result) return "ok";
  return std::string(dunverra_core::to_text(result.error().code));
}

inline std::string primary_of(
    const ipc::ApiResult<dunverra_core::actions::ProductActions>& actions) {
  if (!actions) return "error " + std::string(dunverra_core::to_text(actions.error().code));
  return std::string(dunverra_core::to_text(actions->primary.action)) +
         (actions->primary.enabled ? "" : " (disabled)");
}

}  // namespace launcher_support
