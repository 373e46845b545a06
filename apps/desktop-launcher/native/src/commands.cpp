/*
 * Routes each page command: invoke_handler answers the app-info command at once and queues every
 * other on a worker, where run_command reads its payload and sends it through the shared Backend.
 * With a customer account, sign-in and external links first run on the blocking pool. Each result
 * hops back to a worker before done is called, and to_answer turns the Outcome into the page's
 * answer.
 */
#include "dunverra/desktop/commands.hpp"

#include <thread>

#include "dunverra/core/rich_text.hpp"
#include "dunverra/desktop/config.hpp"
#include "dunverra/ipc/json.hpp"
#include "dunverra/ipc/launcher/state_records.hpp"

namespace dunverra_desktop_launcher::commands {
namespace {

namespace account = dunverra_cloud::account;
namespace oauth = dunverra_cloud::oauth;
namespace ipc = dunverra_ipc::launcher;
using dunverra_ipc::common::IpcErrorCode;

IpcError error_of(IpcErrorCode code, bool retryable = false) {
  return IpcError{code, retryable, {}};
}

Outcome rejected(Rejection rejection) {
  return tl::unexpected(std::move(rejection));
}

class CustomerAccountSignIn final : public AccountSignIn {
 public:
  explicit CustomerAccountSignIn(std::shared_ptr<account::CustomerAccount> account)
      : account_(std::move(account)) {}
  tl::expected<void, account::AccountError> sign_in() override {
    return account_->sign_in().map([](const account::AccountStatus&) {});
  }

 private:
  std::shared_ptr<account::CustomerAccount> account_;
};

// A refusal, timeout or bad callback in the browser flow means not signed in, and an unreachable
// server is a retryable Offline; the last return covers a kind value outside the listed cases.
IpcError oauth_error(const oauth::OAuthError& error) {
  using Kind = oauth::OAuthError::Kind;
  switch (error.kind) {
    case Kind::NoFreePort:
      return error_of(IpcErrorCode::Conflict);
    case Kind::Browser:
    case Kind::Unexpected:
      return error_of(IpcErrorCode::Internal);
    case Kind::Unreachable:
      return error_of(IpcErrorCode::Offline, true);
    case Kind::TimedOut:
    case Kind::Denied:
    case Kind::StateMismatch:
    case Kind::InvalidCallback:
    case Kind::Refused:
      return error_of(IpcErrorCode::NotSignedIn);
  }
  return error_of(IpcErrorCode::Internal);
}

// The browser sign-in on the blocking pool; the backend is asked only after it succeeded.
void sign_in(Runtime& runtime, std::shared_ptr<Backend> backend,
             std::shared_ptr<AccountSignIn> account, ipc::CommandCall command_call, Done done) {
  // runtime is held by reference, so the Runtime must outlive this task; backend, account, call
  // and done are copied in.
  runtime.spawn_blocking([&runtime, backend, account, command_call, done]() {
    tl::expected<void, account::AccountError> signed_in;
    bool task_failed = false;
    // An exception from the sign-in is caught so the blocking thread survives; it becomes an
    // Internal rejection on the worker.
    try {
      signed_in = account->sign_in();
    } catch (...) {
      task_failed = true;
    }
    // The backend call then runs on a worker, not on the blocking pool.
    runtime.spawn([&runtime, backend, command_call, done, signed_in, task_failed]() {
      if (task_failed) return done(rejected(error_of(IpcErrorCode::Internal)));
      if (!signed_in) return done(rejected(sign_in_error(signed_in.error())));
      call(runtime, backend, command_call, done);
    });
  });
}

// With a customer account the link never reaches the backend: it is checked
// against both allow-lists and opened on the blocking pool.
void open_external_link(Runtime& runtime,
                        std::shared_ptr<dunverra_core::platform::SystemBrowser> browser,
                        std::string url, Done done) {
  // Both allow-lists must accept the URL; a refusal is answered at once on the calling thread,
  // before any blocking work.
  if (!dunverra_core::rich_text::is_allowlisted_url(url) ||
      !dunverra_core::platform::browser_url_allowed(url)) {
    return done(rejected(error_of(IpcErrorCode::NotAllowed)));
  }
  runtime.spawn_blocking([&runtime, browser, url = std::move(url), done]() {
    bool opened = false;
    try {
      opened = browser != nullptr && browser->open_url(url).has_value();
    } catch (...) {
      opened = false;
    }
    runtime.spawn([url, done, opened]() {
      if (!opened) return done(rejected(error_of(IpcErrorCode::Internal)));
      done(dunverra_ipc::json::to_json_text(ipc::ExternalLinkResult{url, true, false}));
    });
  });
}

void run_command(AppHandle& app, const ipc::Command& command,
                 const dunverra_ipc::common::InvokePayload& payload, Done done) {
  auto backend = app.state().try_get<Backend>();
  if (backend == nullptr) return done(rejected(std::string("the backend is not set up")));
  auto command_call = ipc::read_command(command, payload);
  // A payload that does not fit the command is refused with read_command's error, before any
  // account or backend step.
  if (!command_call) return done(rejected(std::move(command_call.error())));

  const auto customer = app.state().try_get<Customer>();
  // Without a customer, or with no account set up, sign-in and external links go to the backend
  // like any other command.
  const bool with_account = customer != nullptr && customer->account != nullptr;
  if (with_account && command.operation == ipc::Operation::SignIn) {
    return sign_in(app.runtime(), backend, customer->account, std::move(*command_call), done);
  }
  if (with_account && command.operation == ipc::Operation::OpenExternalLink) {
    // This relies on read_command giving this operation a string argument; any other alternative
    // makes std::get throw.
    return open_external_link(app.runtime(), customer->browser,
                              std::get<std::string>(std::move(command_call->argument)), done);
  }
  call(app.runtime(), backend, std::move(*command_call), done);
}

}  // namespace

std::shared_ptr<AccountSignIn> account_sign_in(std::shared_ptr<account::CustomerAccount> account) {
  return std::make_shared<CustomerAccountSignIn>(std::move(account));
}

invoke::Answer to_answer(const Outcome& outcome) {
  // A success carries the command's JSON text unchanged; an IpcError becomes its rejection value,
  // and plain text becomes a shell error.
  if (outcome) return invoke::Answer{true, *outcome};
  if (const auto* error = std::get_if<IpcError>(&outcome.error())) {
    return invoke::Answer{false, dunverra_ipc::common::rejection_value(*error).dump()};
  }
  return invoke::shell_error(std::get<std::string>(outcome.error()));
}

dunverra_ipc::common::AppInfo get_app_info() {
  return dunverra_ipc::common::AppInfo{
      std::string(config::kProductName), std::string(config::kVersion),
      std::string(config::kIdentifier), dunverra_ipc::common::BuildChannel::Release, false};
}

IpcError sign_in_error(const account::AccountError& error) {
  using Kind = account::AccountError::Kind;
  switch (error.kind) {
    case Kind::NotSignedIn:
    case Kind::Expired:
      return error_of(IpcErrorCode::NotSignedIn);
    case Kind::SignInInProgress:
      return error_of(IpcErrorCode::Conflict);
    case Kind::Offline:
      return error_of(IpcErrorCode::Offline, true);
    case Kind::Unavailable:
      return error_of(IpcErrorCode::ServerUnavailable, true);
    case Kind::InvalidAnswer:
    case Kind::LocalStorage:
      return error_of(IpcErrorCode::Internal);
    case Kind::SignIn:
      if (error.oauth) return oauth_error(*error.oauth);
      return error_of(IpcErrorCode::Internal);
  }
  return error_of(IpcErrorCode::Internal);
}

void call(Runtime& runtime, std::shared_ptr<Backend> backend, ipc::CommandCall command_call,
          Done done) {
  // The latency is read under its own short lock; a poisoned backend reads as zero, so the
  // operation runs at once and answers Internal.
  const std::chrono::milliseconds latency =
      backend->with_lock([](LauncherApi& api) { return api.simulated_latency(); })
          .value_or(std::chrono::milliseconds::zero());
  auto operation = [backend, command_call = std::move(command_call), done]() mutable {
    auto result = backend->with_lock(
        [&command_call](LauncherApi& api) { return ipc::call(api, std::move(command_call)); });
    // No result means the lock was or became poisoned; an inner error is the backend's IpcError;
    // otherwise the JSON text is the answer.
    if (!result) return done(rejected(error_of(IpcErrorCode::Internal)));
    if (!*result) return done(rejected(std::move(result->error())));
    done(std::move(**result));
  };
  // With no delay the operation runs on the caller's thread, which from invoke_handler or sign_in
  // is already a worker.
  if (latency <= std::chrono::milliseconds::zero()) return operation();
  runtime.spawn_blocking([&runtime, latency, operation = std::move(operation)]() mutable {
    // Sleeping on the blocking pool keeps workers free; the operation is then queued back on a
    // worker.
    std::this_thread::sleep_for(latency);
    runtime.spawn(std::move(operation));
  });
}

bool invoke_handler(AppHandle& app, std::string_view command,
                    dunverra_ipc::common::InvokePayload payload, invoke::Responder& respond) {
  const ipc::Command* found = ipc::find_command(command);
  if (found == nullptr) return false;
  // A command without an operation is answered synchronously on the calling thread with the app
  // info.
  if (!found->operation) {
    respond(invoke::Answer{true, dunverra_ipc::json::to_json_text(get_app_info())});
    return true;
  }
  // app is captured by reference and must outlive the task; respond is moved into it, so the
  // caller must not use its Responder after a true return.
  app.runtime().spawn([&app, found, payload = std::move(payload), respond = std::move(respond)]() {
    run_command(app, *found, payload,
                [respond](const Outcome& outcome) { respond(to_answer(outcome)); });
  });
  return true;
}

}  // namespace dunverra_desktop_launcher::commands
