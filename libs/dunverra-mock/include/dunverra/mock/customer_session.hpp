// The backend's view of the customer account: its status, its library of
// owned products and signing out. The shell hands the backend the cloud
// library's CustomerAccount through the forwarding adapter below; tests hand
// it a double.
#pragma once

#include <memory>
#include <tl/expected.hpp>

#include "dunverra/cloud/account.hpp"
#include "dunverra/cloud/public_api.hpp"

namespace dunverra_mock::launcher {

using dunverra_cloud::account::AccountError;
using dunverra_cloud::account::AccountStatus;
using dunverra_cloud::public_api::MeLibrary;

// Shared between the shell and the backend; safe to call from any thread.
class CustomerSession {
 public:
  virtual ~CustomerSession() = default;
  // The stored session, without a request.
  virtual AccountStatus status() = 0;
  // The library request of the cloud API (refreshing the token when needed).
  virtual tl::expected<MeLibrary, AccountError> library() = 0;
  // The logout request, then the stored account is forgotten.
  virtual tl::expected<AccountStatus, AccountError> sign_out() = 0;
};

// Forwards every call to the shared customer account.
class CustomerAccountSession final : public CustomerSession {
 public:
  explicit CustomerAccountSession(std::shared_ptr<dunverra_cloud::account::CustomerAccount> account)
      : account_(std::move(account)) {}

  AccountStatus status() override { return account_->status(); }
  tl::expected<MeLibrary, AccountError> library() override { return account_->library(); }
  tl::expected<AccountStatus, AccountError> sign_out() override { return account_->sign_out(); }

 private:
  std::shared_ptr<dunverra_cloud::account::CustomerAccount> account_;
};

}  // namespace dunverra_mock::launcher
