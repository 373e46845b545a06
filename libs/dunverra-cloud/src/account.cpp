/*
 * Keeps one customer's cloud session. The session is held in memory as signed out, expired or
 * active, and a refresh token is sealed by the user secret store in a file under the data
 * directory, which is loaded once at open. valid_token hands out a bearer token and refreshes it
 * with the auth server when it is missing, near expiry or forced, saving each rotated refresh
 * token. sign_in runs the browser phase and code exchange under a separate try-lock, then saves
 * and installs the tokens; library retries once with a forced refresh after a 401. Two poisoning
 * mutexes guard the state: once an exception escapes while one is held, every later lock() or
 * try_lock() on it returns nothing.
 */
#include "dunverra/cloud/account.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "dunverra/cloud/json_read.hpp"
#include "dunverra/core/file.hpp"
#include "support.hpp"

namespace dunverra_cloud::account {
namespace {

namespace platform = dunverra_core::platform;
using Kind = AccountError::Kind;
using oauth::OAuthError;

// Written as "v" in each stored record; read_stored accepts no other value, so a record of another
// version is treated as unreadable and load deletes the file.
constexpr std::uint64_t kStoredVersion = 1;

// Returned whenever a poisoned session lock refuses to lock.
tl::unexpected<AccountError> lock_unusable() {
  return tl::unexpected(AccountError::with(Kind::LocalStorage, "lock"));
}

tl::unexpected<AccountError> storage_failure(std::string detail) {
  return tl::unexpected(AccountError::with(Kind::LocalStorage, std::move(detail)));
}

// The unsealing failed on the content itself (another format, or an
// authentication failure), not on the secret store.
bool bad_sealed_content(const platform::PlatformError& error) {
  // Matched on the exact operation text; any other cause makes load keep the file for a later run.
  const auto* failed = std::get_if<platform::PlatformError::Failed>(&error.cause);
  return failed != nullptr && failed->operation == "open sealed data";
}

// Built from the account id and optional email only; no token goes into the status.
AccountStatus status_of_active(const sites::Tokens& tokens) {
  return {AccountStatus::SignedIn{tokens.account_id, tokens.email}};
}

}  // namespace

// Offline, InvalidAnswer and LocalStorage append detail; SignIn takes its text from the nested
// OAuth error and gets an empty suffix when there is none.
std::string AccountError::message() const {
  switch (kind) {
    case Kind::NotSignedIn:
      return "no one is signed in";
    case Kind::SignInInProgress:
      return "a sign-in is already in progress";
    case Kind::Expired:
      return "the session has expired";
    case Kind::Offline:
      return "offline: " + detail;
    case Kind::Unavailable:
      return "the service is not available";
    case Kind::SignIn:
      return "sign-in: " + (oauth ? oauth->message() : std::string());
    case Kind::InvalidAnswer:
      return "invalid answer: " + detail;
    case Kind::LocalStorage:
      return "local storage: " + detail;
  }
  // Reached only for a kind value outside the listed enumerators.
  return {};
}

std::string write_stored(const Stored& stored) {
  // An ordered object keeps the keys in the order set here, so each save produces the same layout.
  nlohmann::ordered_json record;
  record["v"] = kStoredVersion;
  record["refresh_token"] = stored.refresh_token;
  record["account_id"] = stored.account_id;
  // A missing email is written as JSON null rather than left out; read_stored accepts absent, null
  // or a string.
  record["email"] = stored.email ? nlohmann::ordered_json(*stored.email) : nullptr;
  // Compact output; with the replace handler, invalid UTF-8 in a field is replaced by U+FFFD
  // instead of making dump throw.
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Returns nothing unless the root is an object whose "v" is 1, whose refresh_token and account_id
// are strings, whose email is absent, null or a string, and whose refresh token is not empty.
std::optional<Stored> read_stored(std::string_view bytes) {
  using namespace json_read;
  const auto document = parse_strict(bytes);
  // Unlisted keys are skipped, but none of the record's own may come twice.
  if (!document || !document->root.is_object() || document->duplicates.contains("")) {
    return std::nullopt;
  }
  const json& record = document->root;
  const auto field = [&](std::string_view key) -> const json* {
    const auto found = record.find(key);
    return found == record.end() ? nullptr : &*found;
  };
  const json* version = field("v");
  const json* refresh = field("refresh_token");
  const json* account = field("account_id");
  const json* email = field("email");
  if (version == nullptr || refresh == nullptr || account == nullptr) return std::nullopt;
  // The version must first read as an unsigned integer no larger than UINT8_MAX before it is
  // compared with kStoredVersion.
  const auto number = unsigned_integer(*version, "/v", UINT8_MAX, "u8");
  if (!number || *number != kStoredVersion || !refresh->is_string() || !account->is_string()) {
    return std::nullopt;
  }
  Stored stored{refresh->get<std::string>(), account->get<std::string>(), std::nullopt};
  if (email != nullptr && !email->is_null()) {
    if (!email->is_string()) return std::nullopt;
    stored.email = email->get<std::string>();
  }
  // An empty refresh token makes the record unreadable, so load deletes the file just as for a
  // corrupt one.
  if (stored.refresh_token.empty()) return std::nullopt;
  return stored;
}

// With no owner the lock does nothing. When it is destroyed while more exceptions are in flight
// than exceptions_ records, the guarded section was left by a throw, so the mutex is marked
// poisoned before it is unlocked.
detail::PoisonMutex::Lock::~Lock() {
  if (owner_ == nullptr) return;
  if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
  owner_->mutex_.unlock();
}

// Blocks for the mutex; a poisoned mutex is unlocked again at once and reported as nothing, so
// every caller after a failure sees the same refusal.
std::optional<detail::PoisonMutex::Lock> detail::PoisonMutex::lock() {
  mutex_.lock();
  if (poisoned_) {
    mutex_.unlock();
    return std::nullopt;
  }
  return std::optional<Lock>(std::in_place, *this);
}

// Does not wait: nothing is returned both when another thread holds the mutex and when it is
// poisoned, so callers cannot tell the two apart.
std::optional<detail::PoisonMutex::Lock> detail::PoisonMutex::try_lock() {
  if (!mutex_.try_lock()) return std::nullopt;
  if (poisoned_) {
    mutex_.unlock();
    return std::nullopt;
  }
  return std::optional<Lock>(std::in_place, *this);
}

CustomerAccount::CustomerAccount(oauth::AuthServer auth, client::ApiClient api,
                                 std::shared_ptr<platform::SystemBrowser> browser,
                                 std::shared_ptr<platform::UserSecretStore> secrets,
                                 std::filesystem::path file, Clock now, Session session)
    : auth_(std::move(auth)),
      api_(std::move(api)),
      file_(std::move(file)),
      browser_(std::move(browser)),
      secrets_(std::move(secrets)),
      now_(std::move(now)),
      session_(std::move(session)) {}

// The auth server is built first, so a bad OAuth configuration fails before the account file is
// read; the session is then loaded from the file at once.
tl::expected<std::shared_ptr<CustomerAccount>, AccountError> CustomerAccount::open(
    oauth::OAuthConfig config, client::ApiClient api,
    std::shared_ptr<platform::SystemBrowser> browser,
    std::shared_ptr<platform::UserSecretStore> secrets, const std::filesystem::path& data_directory,
    Clock now) {
  auto auth = oauth::AuthServer::create(std::move(config));
  if (!auth) return tl::unexpected(AccountError::sign_in(std::move(auth.error())));
  std::filesystem::path file = data_directory / kAccountFile;
  Session session = load(*secrets, file);
  // An empty clock is replaced by the Unix clock, so now_ can be called later without a check.
  if (!now) now = support::unix_now;
  return std::shared_ptr<CustomerAccount>(
      new CustomerAccount(std::move(*auth), std::move(api), std::move(browser), std::move(secrets),
                          std::move(file), std::move(now), std::move(session)));
}

// The session sealed in the file. The file goes only when its content is
// bad: a secret store that cannot answer now (a locked or missing keyring)
// or a file that cannot be read now leaves it for a later run.
CustomerAccount::Session CustomerAccount::load(platform::UserSecretStore& secrets,
                                               const std::filesystem::path& file) {
  // Any read failure leaves the user signed out without deleting anything.
  const auto sealed = dunverra_core::file::read_small_file(file, kAccountFileLimit);
  if (!sealed) return SignedOut{};
  auto plain = secrets.unprotect(support::bytes_of(*sealed));
  if (!plain && !bad_sealed_content(plain.error())) return SignedOut{};
  // Bad sealed content and an unusable record both leave stored empty, and both lead to the file
  // being deleted.
  const auto stored = plain ? read_stored(support::text_of(*plain)) : std::nullopt;
  if (!stored) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return SignedOut{};
  }
  // The access token is left empty and its expiry at 0, so the first valid_token call always
  // refreshes.
  return Active{sites::Tokens{"", stored->refresh_token, stored->account_id, stored->email, 0}};
}

tl::expected<void, AccountError> CustomerAccount::save(const sites::Tokens& tokens) {
  // Only the refresh token, account id and email are stored; the access token and its expiry are
  // never written.
  const std::string plain = write_stored({tokens.refresh_token, tokens.account_id, tokens.email});
  auto sealed = secrets_->protect(support::bytes_of(plain));
  if (!sealed) return storage_failure(sealed.error().message());
  // A temporary file of this save's own: a sign-in saves under the sign-in
  // lock alone and may meet a refresh that saves under the session lock.
  if (auto written = dunverra_core::file::replace_file(file_, support::text_of(*sealed));
      !written) {
    return storage_failure(written.error().message());
  }
  return {};
}

// A missing file or a failed removal is ignored; the in-memory session is what callers see.
void CustomerAccount::forget() {
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

// The state changes under the session lock, but the file is removed only after the lock is
// released.
tl::expected<void, AccountError> CustomerAccount::expire() {
  {
    auto lock = session_lock_.lock();
    if (!lock) return lock_unusable();
    session_ = Expired{};
  }
  forget();
  return {};
}

// Holds the session lock for the whole call, network refresh included, so a concurrent unforced
// caller waits and then finds the new token instead of refreshing again.
tl::expected<std::string, AccountError> CustomerAccount::valid_token(bool force) {
  auto lock = session_lock_.lock();
  if (!lock) return lock_unusable();
  if (std::holds_alternative<SignedOut>(session_)) {
    return tl::unexpected(AccountError::of(Kind::NotSignedIn));
  }
  if (std::holds_alternative<Expired>(session_)) {
    return tl::unexpected(AccountError::of(Kind::Expired));
  }
  sites::Tokens& current = std::get<Active>(session_).tokens;
  const std::uint64_t now = now_();
  // Reuse needs a non-empty token that stays valid beyond the margin: with expires_at 1000 and now
  // 900, it is reused only when kReuseMargin is below 100.
  if (!force && !current.access_token.empty() && current.expires_at > now + kReuseMargin) {
    return current.access_token;
  }
  // Every other case refreshes: a forced call, an empty access token, or one too close to expiry.
  auto fresh = auth_.refresh(current.refresh_token, now);
  if (!fresh) {
    const OAuthError& error = fresh.error();
    // A network failure keeps the session; the caller is told it is offline and may try again.
    if (error.kind == OAuthError::Kind::Unreachable) {
      return tl::unexpected(AccountError::with(Kind::Offline, error.detail));
    }
    // Only a refusal by the site can end the session; any other OAuth error is reported as a
    // sign-in error and leaves the tokens as they are.
    if (error.kind != OAuthError::Kind::Refused) {
      return tl::unexpected(AccountError::sign_in(error));
    }
  }
  // A refusal, or fresh tokens for an account other than the current one, expires the session and
  // deletes the file.
  if (!fresh || fresh->account_id != current.account_id) {
    session_ = Expired{};
    forget();
    return tl::unexpected(AccountError::of(Kind::Expired));
  }
  // The site has rotated the refresh token: the new tokens are kept even
  // when they cannot be saved, or the session would be lost.
  auto saved = save(*fresh);
  current = std::move(*fresh);
  if (!saved) return tl::unexpected(std::move(saved.error()));
  return current.access_token;
}

// The sign-in lock is held until return, so a second concurrent sign-in fails at once with
// SignInInProgress instead of starting another browser flow.
tl::expected<AccountStatus, AccountError> CustomerAccount::sign_in() {
  auto busy = sign_in_lock_.try_lock();
  if (!busy) return tl::unexpected(AccountError::of(Kind::SignInInProgress));
  // Reset before each attempt, so a value left set earlier does not carry into the browser phase
  // that reads cancel_.
  cancel_.store(false, std::memory_order_release);
  auto grant = oauth::browser_phase(auth_.config(), *browser_, cancel_);
  if (!grant) return tl::unexpected(AccountError::sign_in(std::move(grant.error())));
  auto tokens =
      auth_.exchange(grant->code, grant->verifier, grant->redirect_uri, grant->state, now_());
  if (!tokens) return tl::unexpected(AccountError::sign_in(std::move(tokens.error())));
  // Saved before the session changes: if the file cannot be written, the previous session stays in
  // place and the error is returned.
  if (auto saved = save(*tokens); !saved) return tl::unexpected(std::move(saved.error()));
  {
    auto lock = session_lock_.lock();
    if (!lock) return lock_unusable();
    session_ = Active{std::move(*tokens)};
  }
  // status() takes the session lock again, after the block above has released it.
  return status();
}

// A poisoned session lock is reported as signed out rather than as an error.
AccountStatus CustomerAccount::status() {
  auto lock = session_lock_.lock();
  if (!lock) return {AccountStatus::SignedOut{}};
  if (const auto* active = std::get_if<Active>(&session_)) return status_of_active(active->tokens);
  if (std::holds_alternative<Expired>(session_)) return {AccountStatus::Expired{}};
  return {AccountStatus::SignedOut{}};
}

// The first pass uses the current token if it is still valid; only a 401 leads to the second pass
// with a forced refresh.
tl::expected<public_api::MeLibrary, AccountError> CustomerAccount::library() {
  for (const bool force : {false, true}) {
    auto token = valid_token(force);
    if (!token) return tl::unexpected(std::move(token.error()));
    const client::Headers headers{{"authorization", "Bearer " + *token},
                                  {"accept", "application/json"}};
    auto answer = api_.send("GET", kLibraryPath, headers, std::nullopt, client::kLibraryLimit);
    if (!answer) {
      const client::FetchError& error = answer.error();
      // Network failures map to Offline; any other fetch failure maps to InvalidAnswer.
      const Kind kind = error.is_network() ? Kind::Offline : Kind::InvalidAnswer;
      return tl::unexpected(AccountError::with(kind, error.display()));
    }
    if (answer->status == 200) {
      auto library = public_api::read_me_library(answer->body);
      if (!library) {
        return tl::unexpected(AccountError::with(Kind::InvalidAnswer, library.error().display()));
      }
      return std::move(*library);
    }
    // Any status other than 200 and 401 is reported as Unavailable without touching the session.
    if (answer->status != 401) return tl::unexpected(AccountError::of(Kind::Unavailable));
  }
  // Refused again with a token refreshed just now: the session is over.
  if (auto expired = expire(); !expired) return tl::unexpected(std::move(expired.error()));
  return tl::unexpected(AccountError::of(Kind::Expired));
}

// Unlike expire, the file is removed while the session lock is still held.
tl::expected<AccountStatus, AccountError> CustomerAccount::sign_out() {
  auto lock = session_lock_.lock();
  if (!lock) return lock_unusable();
  if (const auto* active = std::get_if<Active>(&session_)) {
    (void)auth_.logout(active->tokens);  // the session ends here whatever the site says
  }
  session_ = SignedOut{};
  forget();
  return AccountStatus{AccountStatus::SignedOut{}};
}

// Every error, including a poisoned lock or an expired session, becomes nothing here.
std::optional<std::string> CustomerAccount::access_token() {
  auto token = valid_token(false);
  if (!token) return std::nullopt;
  return std::move(*token);
}

}  // namespace dunverra_cloud::account
