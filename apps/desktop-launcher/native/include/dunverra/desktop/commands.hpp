// The command layer: the invoke handler of the window, the shared state it
// reads (`Backend`, `Customer`) and the common path of every backend call.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "dunverra/cloud/account.hpp"
#include "dunverra/core/platform.hpp"
#include "dunverra/desktop/app.hpp"
#include "dunverra/desktop/invoke.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/launcher/api.hpp"
#include "dunverra/ipc/launcher/commands.hpp"

namespace dunverra_desktop_launcher::commands {

using dunverra_ipc::common::IpcError;
using dunverra_ipc::launcher::LauncherApi;

// The one backend behind one lock. An operation that ends abnormally (an
// exception escapes it) marks the lock poisoned for good: the backend may be
// half changed, so no later command reaches it.
class Backend {
 public:
  explicit Backend(std::unique_ptr<LauncherApi> api) : api_(std::move(api)) {}

  // `operation` on the locked backend; none when poisoned, before or because
  // of this call.
  template <class Operation>
  auto with_lock(Operation&& operation)
      -> std::optional<std::invoke_result_t<Operation, LauncherApi&>> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::nullopt;
    try {
      return operation(*api_);
    } catch (...) {
      poisoned_ = true;
      return std::nullopt;
    }
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;             // guarded by mutex_; never cleared
  std::unique_ptr<LauncherApi> api_;  // guarded by mutex_
};

// The customer account's browser sign-in, as the commands need it.
class AccountSignIn {
 public:
  virtual ~AccountSignIn() = default;
  virtual tl::expected<void, dunverra_cloud::account::AccountError> sign_in() = 0;
};
std::shared_ptr<AccountSignIn> account_sign_in(
    std::shared_ptr<dunverra_cloud::account::CustomerAccount> account);

// The customer account (none when it was not set up) and the system browser
// that opens external links for it.
struct Customer {
  std::shared_ptr<AccountSignIn> account;
  std::shared_ptr<dunverra_core::platform::SystemBrowser> browser;
};

// A command's outcome: the answer's JSON text, or an IpcError, or the
// shell's own text.
using Rejection = std::variant<IpcError, std::string>;
using Outcome = tl::expected<std::string, Rejection>;
using Done = std::function<void(Outcome)>;

invoke::Answer to_answer(const Outcome& outcome);

dunverra_ipc::common::AppInfo get_app_info();

// The command error of a failed browser sign-in.
IpcError sign_in_error(const dunverra_cloud::account::AccountError& error);

// Asks the backend for its latency under the lock, waits that long on the
// blocking pool without it, then makes `call`'s operation under the lock
// again on a worker. "internal" when the lock is poisoned.
void call(Runtime& runtime, std::shared_ptr<Backend> backend,
          dunverra_ipc::launcher::CommandCall call, Done done);

// The window's invoke handler: false for a name that is not one of the 26.
bool invoke_handler(AppHandle& app, std::string_view command,
                    dunverra_ipc::common::InvokePayload payload, invoke::Responder& respond);

}  // namespace dunverra_desktop_launcher::commands
