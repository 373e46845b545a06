// The launcher's signed-in customer: the session's tokens in memory, the
// refresh token sealed on disk in "account.bin" so that a restart resumes the
// session, the browser sign-in, a fresh access token on demand, the account's
// library, and the sign-out.
//
// Two locks: the sign-in lock is only ever tried (a second sign-in fails at
// once) and is held across the browser wait; the session lock is waited for
// and held across token refreshes and the logout request. The session lock
// may be taken while the sign-in lock is held, never the other way round.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "dunverra/cloud/client.hpp"
#include "dunverra/cloud/download.hpp"
#include "dunverra/cloud/oauth.hpp"
#include "dunverra/cloud/public_api.hpp"
#include "dunverra/cloud/sites.hpp"
#include "dunverra/core/platform.hpp"

namespace dunverra_cloud::account {

inline constexpr std::string_view kAccountFile = "account.bin";
// A sealed refresh token with its account is far smaller; a larger file, or
// anything but a regular file, is unreadable.
inline constexpr std::uint64_t kAccountFileLimit = 65536;
inline constexpr std::uint64_t kReuseMargin = 60;  // seconds an access token must still last
inline constexpr std::string_view kLibraryPath = "/v1/me/library";

struct AccountStatus {
  struct SignedOut {
    bool operator==(const SignedOut&) const = default;
  };
  struct SignedIn {
    std::string account_id;
    std::optional<std::string> email;
    bool operator==(const SignedIn&) const = default;
  };
  struct Expired {
    bool operator==(const Expired&) const = default;
  };
  std::variant<SignedOut, SignedIn, Expired> state;
  bool operator==(const AccountStatus&) const = default;
};

struct AccountError {
  enum class Kind {
    NotSignedIn,
    SignInInProgress,
    Expired,
    Offline,
    Unavailable,
    SignIn,
    InvalidAnswer,
    LocalStorage,
  };
  Kind kind;
  std::string detail;                      // Offline, InvalidAnswer, LocalStorage
  std::optional<oauth::OAuthError> oauth;  // SignIn

  static AccountError of(Kind kind) { return {kind, {}, std::nullopt}; }
  static AccountError with(Kind kind, std::string detail) {
    return {kind, std::move(detail), std::nullopt};
  }
  static AccountError sign_in(oauth::OAuthError error) {
    return {Kind::SignIn, {}, std::move(error)};
  }

  std::string message() const;
  bool operator==(const AccountError&) const = default;
};

// The content of "account.bin" before sealing: {"v":1,"refresh_token":…,
// "account_id":…,"email":…|null}.
struct Stored {
  std::string refresh_token;
  std::string account_id;
  std::optional<std::string> email;
  bool operator==(const Stored&) const = default;
};
std::string write_stored(const Stored& stored);
// Unlisted keys are skipped; none unless "v" is 1 and the refresh token is not empty.
std::optional<Stored> read_stored(std::string_view bytes);

// Unix seconds; replaceable in tests.
using Clock = std::function<std::uint64_t()>;

namespace detail {
// A mutex that remembers a holder that left by an exception: the data it
// guards may be half changed, so later holders treat the lock as unusable.
class PoisonMutex {
 public:
  class Lock {
   public:
    explicit Lock(PoisonMutex& owner) : owner_(&owner), exceptions_(std::uncaught_exceptions()) {}
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock();

   private:
    PoisonMutex* owner_;
    int exceptions_;
  };
  // Waits; none when poisoned.
  std::optional<Lock> lock();
  // None when busy or poisoned.
  std::optional<Lock> try_lock();

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};
}  // namespace detail

class CustomerAccount final : public download::AccessToken {
 public:
  // Resumes the session sealed in `data_directory`/account.bin when it can
  // be read; fails only when the sign-in site is not a usable address.
  static tl::expected<std::shared_ptr<CustomerAccount>, AccountError> open(
      oauth::OAuthConfig config, client::ApiClient api,
      std::shared_ptr<dunverra_core::platform::SystemBrowser> browser,
      std::shared_ptr<dunverra_core::platform::UserSecretStore> secrets,
      const std::filesystem::path& data_directory, Clock now = nullptr);

  // The browser sign-in and the token exchange; blocks up to 600 s.
  tl::expected<AccountStatus, AccountError> sign_in();
  AccountStatus status();
  tl::expected<public_api::MeLibrary, AccountError> library();
  tl::expected<AccountStatus, AccountError> sign_out();
  // A valid access token, or none on any error.
  std::optional<std::string> access_token() override;

 private:
  struct SignedOut {};
  struct Expired {};
  struct Active {
    sites::Tokens tokens;
  };
  using Session = std::variant<SignedOut, Expired, Active>;

  CustomerAccount(oauth::AuthServer auth, client::ApiClient api,
                  std::shared_ptr<dunverra_core::platform::SystemBrowser> browser,
                  std::shared_ptr<dunverra_core::platform::UserSecretStore> secrets,
                  std::filesystem::path file, Clock now, Session session);

  static Session load(dunverra_core::platform::UserSecretStore& secrets,
                      const std::filesystem::path& file);
  tl::expected<std::string, AccountError> valid_token(bool force);
  tl::expected<void, AccountError> save(const sites::Tokens& tokens);
  void forget();
  // Marks the session expired and forgets the file.
  tl::expected<void, AccountError> expire();

  const oauth::AuthServer auth_;
  const client::ApiClient api_;
  const std::filesystem::path file_;
  const std::shared_ptr<dunverra_core::platform::SystemBrowser> browser_;
  const std::shared_ptr<dunverra_core::platform::UserSecretStore> secrets_;
  const Clock now_;

  detail::PoisonMutex session_lock_;  // guards session_
  Session session_;
  detail::PoisonMutex sign_in_lock_;  // guards no data: one sign-in at a time
  std::atomic<bool> cancel_{false};   // the browser wait's cancel flag
};

}  // namespace dunverra_cloud::account
