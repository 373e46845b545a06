/*
 * Tests the command layer through a Harness that answers commands by name, records each backend
 * operation in order and exposes the backend's lock. The tests check the exact JSON answers and
 * error records, and they check that bad arguments and unknown names stop before the backend. They
 * also cover an exception poisoning the backend, the simulated latency being slept outside the
 * lock, every sign-in error's code, and external links that are checked and opened without
 * touching the backend. A throwing backend, a fake sign-in and a fake browser stand in where the
 * recording backend cannot show a case.
 */
#include "dunverra/desktop/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "harness.hpp"

namespace dunverra_desktop_launcher::commands {
namespace {

namespace account = dunverra_cloud::account;
namespace oauth = dunverra_cloud::oauth;
using dunverra_ipc::launcher::Operation;
using invoke::Answer;
using testing::Harness;
using testing::RecordingLauncherApi;
using Call = RecordingLauncherApi::Call;
using json = nlohmann::json;

// Answers are compared whole, the ok flag and the JSON text together, so these helpers build the
// expected values.
Answer ok(std::string text) {
  return Answer{true, std::move(text)};
}
Answer error(std::string text) {
  return Answer{false, std::move(text)};
}

// Reduces the recorded calls to their operations, keeping the order in which the backend saw them.
std::vector<Operation> operations(const RecordingLauncherApi& api) {
  std::vector<Operation> out;
  for (const Call& call : api.calls) out.push_back(call.operation);
  return out;
}

TEST(Commands, AnswersAreTheExactJsonTextsOfTheRecordsAndErrors) {
  Harness harness;
  EXPECT_EQ(harness.call("get_app_info"),
            ok(R"({"product_name":"DUNVERRA DESKTOP","version":"1.0.1","identifier":)"
               R"("com.dunverra.desktop","build_channel":"release","synthetic_data":false})"));
  EXPECT_TRUE(harness.api().calls.empty());  // answered without the backend

  EXPECT_EQ(harness.call("get_session"), ok(R"({"state":"signed_out","simulated":true})"));
  EXPECT_EQ(harness.call("cancel_download", {{"args", {{"task_id", "pkg-1"}}}}), ok("null"));
  EXPECT_EQ(harness.call("open_product", {{"args", {{"product_id", "p1"}, {"extra", 1}}}}),
            ok(R"({"product_id":"p1","simulated":true})"));
  // Each backend command is preceded by one latency ask, so three commands record six operations
  // in this order.
  EXPECT_EQ(operations(harness.api()),
            (std::vector{Operation::SimulatedLatency, Operation::Session,
                         Operation::SimulatedLatency, Operation::CancelDownload,
                         Operation::SimulatedLatency, Operation::OpenProduct}));

  // Setting a failure makes the recording backend return this error, which is serialised as code,
  // issues and retryable.
  harness.api().failure = IpcError{dunverra_ipc::common::IpcErrorCode::NotFound, false, {}};
  EXPECT_EQ(harness.call("cancel_download", {{"args", {{"task_id", "pkg-9"}}}}),
            error(R"({"code":"not_found","issues":[],"retryable":false})"));
}

TEST(Commands, UnreadableArgumentsAreRefusedWithTheShellsTextBeforeTheBackend) {
  Harness harness;
  // Each payload is broken in a different way for a command that needs a product_id text.
  const json cases[] = {
      json::object(),                   // no "args"
      {{"args", json::object()}},       // no product_id
      {{"args", {{"product_id", 7}}}},  // not a text
      {{"args", "p1"}},                 // not a record
  };
  for (const json& payload : cases) {
    const Answer answer = harness.call("get_product", payload);
    EXPECT_FALSE(answer.ok) << payload;
    // Refused arguments are answered with a bare JSON string, not the structured error record the
    // backend produces.
    ASSERT_TRUE(json::parse(answer.json).is_string()) << answer.json;
  }
  // Commands without input accept a missing payload and ignore any other.
  EXPECT_TRUE(harness.call("get_home", json::object()).ok);
  EXPECT_TRUE(harness.call("get_home", json("anything")).ok);
  // Only the two get_home calls reached the backend; none of the refused get_product calls did.
  EXPECT_EQ(operations(harness.api()), (std::vector{Operation::SimulatedLatency, Operation::Home,
                                                    Operation::SimulatedLatency, Operation::Home}));
}

TEST(Commands, NamesOutsideTheTwentySixAreRefusedAndNeverHandled) {
  Harness harness;
  // Names are matched exactly: letter case, a trailing space, an empty name, plugin-style names
  // and the backend's own operation names are all refused.
  for (const char* name : {"Get_session", "get_session ", "GET_APP_INFO", "", "plugin:window|close",
                           "simulated_latency", "home"}) {
    const Answer answer = harness.call(name);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_TRUE(json::parse(answer.json).is_string()) << name;
    // This responder fails the test if it is ever called, which proves invoke_handler returns
    // false without answering.
    invoke::Responder unused = [](Answer) { ADD_FAILURE() << "answered"; };
    EXPECT_FALSE(invoke_handler(harness.app(), name, json::object(), unused)) << name;
  }
  EXPECT_TRUE(harness.api().calls.empty());
}

// A backend whose every operation ends abnormally; it counts the latency asks.
class ThrowingApi final : public dunverra_ipc::launcher::LauncherApi {
 public:
  // Short aliases keep the override list below readable.
  template <class T>
  using R = dunverra_ipc::launcher::ApiResult<T>;
  using Q = dunverra_ipc::launcher::CatalogQuery;
  using S = dunverra_ipc::launcher::SettingsPatch;
  using D = dunverra_ipc::launcher::DevStatePatch;
  // Atomic because dispatch may call the backend from another thread than the test's.
  std::atomic<int> latency_asks{0};
  std::chrono::milliseconds simulated_latency() override {
    ++latency_asks;
    return {};
  }
  // [[noreturn]] lets every override below end without a return statement.
  [[noreturn]] static void broken() { throw std::runtime_error("broken"); }
  R<dunverra_ipc::launcher::Session> session() override { broken(); }
  R<dunverra_ipc::launcher::Session> sign_in() override { broken(); }
  R<dunverra_ipc::launcher::Session> sign_out() override { broken(); }
  R<dunverra_ipc::launcher::HomeFeed> home() override { broken(); }
  R<dunverra_ipc::launcher::CatalogPage> catalog(Q) override { broken(); }
  R<dunverra_ipc::launcher::ProductDetail> product(std::string_view) override { broken(); }
  R<dunverra_ipc::launcher::ProductActions> product_actions(std::string_view) override { broken(); }
  R<dunverra_ipc::launcher::Library> library() override { broken(); }
  R<std::vector<dunverra_ipc::launcher::AnnouncementView>> announcements() override { broken(); }
  R<dunverra_ipc::launcher::ProductActions> claim_free_product(std::string_view) override {
    broken();
  }
  R<dunverra_ipc::launcher::DownloadTask> start_download(std::string_view) override { broken(); }
  R<dunverra_ipc::launcher::DownloadTask> pause_download(std::string_view) override { broken(); }
  R<dunverra_ipc::launcher::DownloadTask> resume_download(std::string_view) override { broken(); }
  R<void> cancel_download(std::string_view) override { broken(); }
  R<dunverra_ipc::launcher::DownloadTask> retry_download(std::string_view) override { broken(); }
  R<std::vector<dunverra_ipc::launcher::DownloadTask>> downloads() override { broken(); }
  R<dunverra_ipc::launcher::ProductActions> uninstall_product(std::string_view) override {
    broken();
  }
  R<dunverra_ipc::launcher::LaunchResult> open_product(std::string_view) override { broken(); }
  R<dunverra_ipc::launcher::ExternalLinkResult> open_external_link(std::string_view) override {
    broken();
  }
  R<dunverra_ipc::launcher::Settings> settings() override { broken(); }
  R<dunverra_ipc::launcher::Settings> update_settings(S) override { broken(); }
  R<dunverra_ipc::launcher::DevState> dev_state() override { broken(); }
  R<dunverra_ipc::launcher::DevState> update_dev_state(D) override { broken(); }
  R<dunverra_ipc::launcher::CatalogStatus> catalog_status() override { broken(); }
  R<dunverra_ipc::launcher::CatalogStatus> refresh_catalog() override { broken(); }
};

TEST(Commands, AnAbnormalEndPoisonsTheBackendForEveryLaterCommand) {
  AppHandle app;
  auto owned = std::make_unique<ThrowingApi>();
  ThrowingApi& api = *owned;
  app.state().manage(std::make_shared<Backend>(std::move(owned)));
  // The promise turns the asynchronous answer into a blocking one; the test waits on the future
  // until dispatch answers.
  const auto call = [&app](std::string command, json payload) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    invoke::dispatch(app, &invoke_handler, invoke::Message{std::move(command), std::move(payload)},
                     [&answer](Answer result) { answer.set_value(std::move(result)); });
    return future.get();
  };
  const Answer internal = error(R"({"code":"internal","issues":[],"retryable":false})");
  EXPECT_EQ(call("get_home", json::object()), internal);
  // The first command asked for latency once, then its operation threw and was answered as
  // internal.
  EXPECT_EQ(api.latency_asks, 1);
  EXPECT_EQ(call("get_session", json::object()), internal);
  EXPECT_EQ(call("cancel_download", {{"args", {{"task_id", "t"}}}}), internal);
  // After the throw, later backend commands fail as internal without asking the backend anything.
  EXPECT_EQ(api.latency_asks, 1);  // a poisoned lock asks nothing more
  // get_app_info still succeeds because it is answered without the backend.
  EXPECT_TRUE(call("get_app_info", json::object()).ok);
}

TEST(Commands, TheLatencyIsSleptWithoutTheLockSoCommandsWaitTogether) {
  auto api = std::make_unique<RecordingLauncherApi>();
  // Each command sleeps 1500 ms before its operation, so serial sleeps would take 3000 ms.
  api->latency = std::chrono::milliseconds(1500);
  Harness harness(std::move(api));
  const auto start = std::chrono::steady_clock::now();
  // Both commands start without waiting, so their sleeps can overlap.
  auto first = harness.start("get_session", json::object());
  auto second = harness.start("get_home", json::object());
  // While both sleep, the lock is free: the test can take it.
  EXPECT_TRUE(harness.backend().with_lock([](auto&) { return true; }));
  EXPECT_TRUE(first.get().ok);
  EXPECT_TRUE(second.get().ok);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
  // The lower bound shows that the latency was slept; the upper bound shows that the two sleeps
  // overlapped.
  EXPECT_LT(elapsed, std::chrono::milliseconds(2900));  // two sleeps in a row would take 3 s
}

// Returns the same result on every call and counts the calls, so each test can check that sign-in
// ran exactly once.
class FakeSignIn final : public AccountSignIn {
 public:
  explicit FakeSignIn(tl::expected<void, account::AccountError> result) : result_(result) {}
  tl::expected<void, account::AccountError> sign_in() override {
    ++calls;
    return result_;
  }
  std::atomic<int> calls{0};

 private:
  tl::expected<void, account::AccountError> result_;
};

// Records every URL it is asked to open; with `fail` set it records the URL and then returns an
// error.
class FakeBrowser final : public dunverra_core::platform::SystemBrowser {
 public:
  tl::expected<void, dunverra_core::platform::PlatformError> open_url(
      std::string_view url) override {
    opened.push_back(std::string(url));
    if (fail) return tl::unexpected(dunverra_core::platform::PlatformError::failed("open", "no"));
    return {};
  }
  std::vector<std::string> opened;
  bool fail = false;
};

TEST(Commands, SignInMapsEveryAccountErrorAndCallsTheBackendOnlyAfterSuccess) {
  using Kind = account::AccountError::Kind;
  using OKind = oauth::OAuthError::Kind;
  struct Row {
    account::AccountError error;
    const char* code;
    bool retryable;
  };
  // Each account or OAuth error kind is paired with its expected code and retryable flag. Example:
  // Offline maps to "offline" and is retryable, while Expired maps to "not_signed_in" and is not.
  const Row rows[] = {
      {account::AccountError::of(Kind::NotSignedIn), "not_signed_in", false},
      {account::AccountError::of(Kind::SignInInProgress), "conflict", false},
      {account::AccountError::of(Kind::Expired), "not_signed_in", false},
      {account::AccountError::with(Kind::Offline, "x"), "offline", true},
      {account::AccountError::of(Kind::Unavailable), "server_unavailable", true},
      {account::AccountError::with(Kind::InvalidAnswer, "x"), "internal", false},
      {account::AccountError::with(Kind::LocalStorage, "x"), "internal", false},
      {account::AccountError::sign_in(oauth::OAuthError::of(OKind::NoFreePort)), "conflict", false},
      {account::AccountError::sign_in(oauth::OAuthError::browser("x")), "internal", false},
      {account::AccountError::sign_in(oauth::OAuthError::of(OKind::TimedOut)), "not_signed_in",
       false},
      {account::AccountError::sign_in(oauth::OAuthError::of(OKind::Denied)), "not_signed_in",
       false},
      {account::AccountError::sign_in(oauth::OAuthError::of(OKind::StateMismatch)), "not_signed_in",
       false},
      {account::AccountError::sign_in(oauth::OAuthError::of(OKind::InvalidCallback)),
       "not_signed_in", false},
      {account::AccountError::sign_in(oauth::OAuthError::unreachable("x")), "offline", true},
      {account::AccountError::sign_in(oauth::OAuthError::refused(400)), "not_signed_in", false},
      {account::AccountError::sign_in(oauth::OAuthError::unexpected("x")), "internal", false},
  };
  for (const Row& row : rows) {
    // A fresh harness per row keeps recorded calls and sign-in counts from leaking between rows.
    Harness harness;
    auto account = std::make_shared<FakeSignIn>(tl::unexpected(row.error));
    harness.app().state().manage(std::make_shared<Customer>(Customer{account, nullptr}));
    const Answer answer = harness.call("sign_in");
    EXPECT_EQ(
        answer,
        error(json{{"code", row.code}, {"issues", json::array()}, {"retryable", row.retryable}}
                  .dump()))
        << row.error.message();
    EXPECT_EQ(account->calls, 1);
    // A failed account sign-in never reaches the backend, not even for the latency ask.
    EXPECT_TRUE(harness.api().calls.empty()) << row.error.message();
  }

  Harness harness;
  auto account = std::make_shared<FakeSignIn>(tl::expected<void, account::AccountError>());
  harness.app().state().manage(std::make_shared<Customer>(Customer{account, nullptr}));
  EXPECT_EQ(harness.call("sign_in"),
            ok(R"({"state":"signed_in","display_name":"Demo","simulated":true})"));
  // After a successful account sign-in the backend's own sign-in runs, preceded by its latency
  // ask.
  EXPECT_EQ(operations(harness.api()),
            (std::vector{Operation::SimulatedLatency, Operation::SignIn}));
}

TEST(Commands, WithoutAnAccountSignInAndLinksGoToTheBackend) {
  Harness harness;
  // A default Customer has neither an account nor a browser, so both commands fall back to the
  // backend.
  harness.app().state().manage(std::make_shared<Customer>());
  EXPECT_TRUE(harness.call("sign_in").ok);
  EXPECT_TRUE(
      harness.call("open_external_link", {{"args", {{"url", "https://dunverra.com/"}}}}).ok);
  EXPECT_EQ(operations(harness.api()),
            (std::vector{Operation::SimulatedLatency, Operation::SignIn,
                         Operation::SimulatedLatency, Operation::OpenExternalLink}));
}

TEST(Commands, ExternalLinksAreCheckedAndOpenedWithoutTheBackendOrItsLock) {
  Harness harness;
  auto browser = std::make_shared<FakeBrowser>();
  harness.app().state().manage(std::make_shared<Customer>(Customer{
      std::make_shared<FakeSignIn>(tl::expected<void, account::AccountError>()), browser}));
  const std::string not_allowed = R"({"code":"not_allowed","issues":[],"retryable":false})";
  // Refused examples: a foreign host, plain http, a javascript: URL and a host that only starts
  // with the allowed name.
  for (const char* url : {"https://evil.example/", "http://dunverra.com/", "javascript:alert(1)",
                          "https://dunverra.com.evil.example/"}) {
    EXPECT_EQ(harness.call("open_external_link", {{"args", {{"url", url}}}}), error(not_allowed))
        << url;
  }
  EXPECT_TRUE(browser->opened.empty());

  // Hold the backend's lock for the whole call: the link must not wait for it.
  std::latch locked(1);
  std::latch release(1);
  // This thread takes the backend's lock and keeps it until `release` counts down, while the test
  // calls the command.
  std::thread holder([&] {
    harness.backend().with_lock([&](auto&) {
      locked.count_down();
      release.wait();
      return 0;
    });
  });
  // Waiting here guarantees the lock is held before the command runs.
  locked.wait();
  const std::string url = "https://docs.dunverra.help/guide?x=1";
  // The command answers while the lock is still held, which shows that opening a link never waits
  // for the lock.
  EXPECT_EQ(
      harness.call("open_external_link", {{"args", {{"url", url}}}}),
      ok(R"({"url":"https://docs.dunverra.help/guide?x=1","opened":true,"simulated":false})"));
  release.count_down();
  holder.join();
  EXPECT_EQ(browser->opened, std::vector<std::string>{url});
  EXPECT_TRUE(harness.api().calls.empty());

  // A browser failure is answered as internal and not retryable.
  browser->fail = true;
  EXPECT_EQ(harness.call("open_external_link", {{"args", {{"url", url}}}}),
            error(R"({"code":"internal","issues":[],"retryable":false})"));
}

}  // namespace
}  // namespace dunverra_desktop_launcher::commands
