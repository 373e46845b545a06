// Product and download operations on the demo backend: the check order of
// each, the simulated downloads driven by the backend's tick, claims,
// uninstalls and openings.
#include <gtest/gtest.h>

#include "launcher_support.hpp"

namespace {

using namespace launcher_support;
using dunverra_ipc::launcher::DownloadError;
using dunverra_ipc::launcher::DownloadKind;
using dunverra_ipc::launcher::DownloadState;

// The task list after a tick.
std::vector<ipc::DownloadTask> tasks(Demo& demo) {
  auto list = demo->downloads();
  EXPECT_TRUE(list);
  return list ? *list : std::vector<ipc::DownloadTask>{};
}

Demo signed_in_demo(std::function<void(MockLauncherOptions&)> adjust = {}) {
  Demo demo(std::move(adjust));
  EXPECT_TRUE(demo->sign_in());
  return demo;
}

ipc::DevStatePatch switches(std::function<void(ipc::DevStatePatch&)> set) {
  ipc::DevStatePatch patch;
  set(patch);
  return patch;
}

// The demo products' actions on a Mac with Apple silicon, signed out and in.
TEST(DemoProducts, ActionsSignedOutAndIn) {
  struct Case {
    std::string product_id;
    std::string signed_out;
    std::string signed_in;
  };
  const std::vector<Case> cases{
      // Signed out, a product with a page on the site is bought there, owned or not.
      {"demo-aurora-gate", "buy_on_site", "buy_on_site"},
      {"demo-brina-delay", "buy_on_site", "installed (disabled)"},
      {"demo-velluto-comp", "buy_on_site", "update"},
      {"demo-faro-eq", "buy_on_site", "install"},
      {"demo-eco-free", "sign_in", "claim_free"},
      {"demo-quiete-denoise", "not_compatible (disabled)", "not_compatible (disabled)"},
      {"demo-nimbus-reverb", "buy_on_site", "license_revoked (disabled)"},
      {"demo-lampo-transient", "buy_on_site", "pending_verification (disabled)"},
      {"demo-prisma-beta", "not_compatible (disabled)", "not_compatible (disabled)"},
      {"demo-cometa-synth", "buy_on_site", "open"},
      {"demo-orbita-studio", "buy_on_site", "install"},
      {"demo-costellazione-bundle", "buy_on_site", "buy_on_site"},
      {"demo-cenere-flanger", "unavailable (disabled)", "unavailable (disabled)"},
      {"demo-marea-sampler", "error not_found", "error not_found"},
      {"demo-ombra-verb", "error not_found", "error not_found"},
  };
  Demo demo;
  for (const Case& c : cases) {
    EXPECT_EQ(primary_of(demo->product_actions(c.product_id)), c.signed_out) << c.product_id;
  }
  ASSERT_TRUE(demo->sign_in());
  for (const Case& c : cases) {
    EXPECT_EQ(primary_of(demo->product_actions(c.product_id)), c.signed_in) << c.product_id;
  }
}

TEST(StartDownload, RefusalsInCheckOrder) {
  struct Case {
    std::string product_id;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"demo-aurora-gate", "not_entitled"},       // buy on the site
      {"demo-eco-free", "not_entitled"},          // claim first
      {"demo-nimbus-reverb", "not_entitled"},     // licence revoked
      {"demo-lampo-transient", "not_entitled"},   // pending verification
      {"demo-brina-delay", "conflict"},           // newest release installed
      {"demo-cometa-synth", "conflict"},          // open
      {"demo-quiete-denoise", "not_compatible"},  // Windows only
      {"demo-prisma-beta", "not_compatible"},     // beta releases only
      {"demo-marea-sampler", "not_found"},        // draft
      {"no-such-product", "not_found"},          {"demo-velluto-comp", "ok"},
      {"demo-velluto-comp", "conflict"},  // already downloading
  };
  Demo demo = signed_in_demo();
  for (const Case& c : cases) {
    const auto task = demo->start_download(c.product_id);
    EXPECT_EQ(outcome(task), c.expected) << c.product_id;
    if (!task) {
      EXPECT_FALSE(task.error().retryable);
    }
  }

  // Signed out, the session is checked before the product.
  Demo signed_out;
  EXPECT_EQ(code_of(signed_out->start_download("no-such-product")), IpcErrorCode::NotSignedIn);
}

TEST(StartDownload, BuildsTheTaskFromTheReleaseForTheHost) {
  Demo demo = signed_in_demo();
  const auto update = demo->start_download("demo-velluto-comp");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->task_id, "task-1");
  EXPECT_EQ(update->title, "DEMO Velluto Comp");
  EXPECT_EQ(update->version, "1.2.0");
  EXPECT_EQ(update->kind, DownloadKind::Update);
  EXPECT_EQ(update->bytes_total, 54'593'823u);  // the universal macOS build
  EXPECT_EQ(update->state, DownloadState::Downloading);
  const auto install = demo->start_download("demo-faro-eq");
  ASSERT_TRUE(install);
  EXPECT_EQ(install->kind, DownloadKind::Install);
  EXPECT_EQ(install->state, DownloadState::Queued);

  // Beta releases count once the channel says so.
  ipc::SettingsPatch beta;
  beta.channel = dunverra_core::select::ChannelPreference::beta;
  ASSERT_TRUE(demo->update_settings(beta));
  const auto prisma = demo->start_download("demo-prisma-beta");
  ASSERT_TRUE(prisma) << outcome(prisma);
  EXPECT_EQ(prisma->version, "0.9.0-beta.2");

  // Selection follows the host preset: Windows 10.0.26100 is too old for
  // Quiete's build (10.0.30000), and Orbita has none for Windows.
  ASSERT_TRUE(
      demo->update_dev_state(switches([](auto& p) { p.host = ipc::HostPreset::WindowsX64; })));
  EXPECT_EQ(code_of(demo->start_download("demo-quiete-denoise")), IpcErrorCode::NotCompatible);
  EXPECT_EQ(code_of(demo->start_download("demo-orbita-studio")), IpcErrorCode::NotCompatible);
  ASSERT_TRUE(
      demo->update_dev_state(switches([](auto& p) { p.host = ipc::HostPreset::MacosArm64; })));
  EXPECT_TRUE(demo->start_download("demo-orbita-studio"));
}

// A download through the backend: exact phases with ticks on multiples of
// 25 ms, then the installed version and the product's actions follow.
TEST(StartDownload, CompletesAndInstallsAtTheExactMillisecond) {
  Demo demo = signed_in_demo();
  ASSERT_TRUE(demo->start_download("demo-faro-eq"));  // 39,908,694 bytes
  // 39,908,694 B at 41,943,040 B/s: 952 ms (rounded up), then 1,200 + 1,500.
  const std::vector<std::pair<std::uint64_t, DownloadState>> steps{
      {950, DownloadState::Downloading},  {952, DownloadState::Verifying},
      {2'151, DownloadState::Verifying},  {2'152, DownloadState::Installing},
      {3'651, DownloadState::Installing}, {3'652, DownloadState::Completed},
  };
  for (const auto& [at, state] : steps) {
    demo.clock->set(at);
    const auto list = demo->downloads();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].state, state) << at;
  }
  EXPECT_EQ(demo->installed_version("demo-faro-eq"), version("3.4.0"));
  EXPECT_EQ(primary_of(demo->product_actions("demo-faro-eq")), "installed (disabled)");
  // Installed by the simulation, so it can be uninstalled.
  EXPECT_TRUE(demo->uninstall_product("demo-faro-eq"));
}

TEST(StartDownload, BandwidthSettingSetsTheRate) {
  Demo demo = signed_in_demo();
  ipc::SettingsPatch limit;
  limit.bandwidth_limit_kbps = 8'000;
  ASSERT_TRUE(demo->update_settings(limit));
  EXPECT_EQ(demo->start_download("demo-faro-eq")->speed_bytes_per_second, 1'000'000u);
  limit.bandwidth_limit_kbps = 0;
  ASSERT_TRUE(demo->update_settings(limit));
  EXPECT_EQ(tasks(demo)[0].speed_bytes_per_second, 41'943'040u);
}

// The failure switches are spent only by a start that reaches the engine.
TEST(StartDownload, FailureSwitchesAreConsumedByTheNextRealStart) {
  Demo demo = signed_in_demo();
  ASSERT_TRUE(demo->update_dev_state(switches([](auto& p) {
    p.fail_next_download = true;
    p.fail_next_verification = true;
  })));
  EXPECT_EQ(code_of(demo->start_download("demo-aurora-gate")), IpcErrorCode::NotEntitled);
  EXPECT_TRUE(demo->dev_state()->fail_next_download);
  ASSERT_TRUE(demo->start_download("demo-faro-eq"));
  EXPECT_FALSE(demo->dev_state()->fail_next_download);
  EXPECT_FALSE(demo->dev_state()->fail_next_verification);

  // It fails at two fifths of 39,908,694 bytes, 381 ms in.
  demo.clock->set(381);
  const auto failed = tasks(demo)[0];
  EXPECT_EQ(failed.state, DownloadState::Failed);
  EXPECT_EQ(failed.error, DownloadError::Network);
  EXPECT_EQ(failed.bytes_done, 15'963'477u);
  // While it is failed the product cannot be uninstalled or started again.
  EXPECT_EQ(primary_of(demo->product_actions("demo-faro-eq")), "retry");

  // A network failure is retried where it stopped...
  const auto resumed = demo->retry_download("task-1");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->task_id, "task-1");
  EXPECT_EQ(resumed->state, DownloadState::Downloading);
  // ...then the verification fails, and a retry starts a new task.
  demo.clock->set(10'000);
  const auto verification = tasks(demo)[0];
  EXPECT_EQ(verification.error, DownloadError::VerificationFailed);
  const auto restarted = demo->retry_download("task-1");
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->task_id, "task-2");
  EXPECT_EQ(restarted->product_id, "demo-faro-eq");
  EXPECT_EQ(demo->downloads()->size(), 1u);
}

TEST(TaskOperations, PauseResumeCancel) {
  Demo demo = signed_in_demo();
  ASSERT_TRUE(demo->start_download("demo-faro-eq"));
  ASSERT_TRUE(demo->start_download("demo-orbita-studio"));
  EXPECT_EQ(demo->pause_download("task-1")->state, DownloadState::Paused);
  EXPECT_EQ(primary_of(demo->product_actions("demo-faro-eq")), "resume");
  // The next tick starts the queued task.
  EXPECT_EQ(tasks(demo)[1].state, DownloadState::Downloading);
  EXPECT_EQ(demo->resume_download("task-1")->state, DownloadState::Queued);

  EXPECT_EQ(code_of(demo->pause_download("task-9")), IpcErrorCode::NotFound);
  EXPECT_EQ(code_of(demo->resume_download("task-9")), IpcErrorCode::NotFound);
  EXPECT_EQ(code_of(demo->retry_download("task-9")), IpcErrorCode::NotFound);
  EXPECT_EQ(code_of(demo->cancel_download("task-9")), IpcErrorCode::NotFound);

  // Orbita (230,751,552 B) is verifying after 5,502 ms: it cannot be cancelled.
  demo.clock->set(5'600);
  ASSERT_EQ(tasks(demo)[1].state, DownloadState::Verifying);
  EXPECT_EQ(code_of(demo->cancel_download("task-2")), IpcErrorCode::NotFound);
  EXPECT_TRUE(demo->cancel_download("task-1"));
  EXPECT_EQ(demo->downloads()->size(), 1u);
}

TEST(Claims, CheckOrder) {
  Demo signed_out;
  EXPECT_EQ(code_of(signed_out->claim_free_product("no-such-product")), IpcErrorCode::NotSignedIn);

  Demo demo = signed_in_demo();
  EXPECT_EQ(code_of(demo->claim_free_product("no-such-product")), IpcErrorCode::NotFound);
  EXPECT_EQ(code_of(demo->claim_free_product("demo-aurora-gate")), IpcErrorCode::NotAllowed);
  EXPECT_EQ(code_of(demo->claim_free_product("demo-cenere-flanger")), IpcErrorCode::NotAllowed);
  EXPECT_EQ(primary_of(demo->claim_free_product("demo-eco-free")), "install");
  EXPECT_EQ(demo->entitlement("demo-eco-free").license_source, ipc::LicenseSource::FreeClaim);
  EXPECT_EQ(code_of(demo->claim_free_product("demo-eco-free")), IpcErrorCode::Conflict);

  Demo empty = signed_in_demo();
  ASSERT_TRUE(empty->update_dev_state(switches([](auto& p) { p.empty_account = true; })));
  EXPECT_EQ(code_of(empty->claim_free_product("demo-eco-free")), IpcErrorCode::Conflict);
}

TEST(Uninstall, CheckOrder) {
  Demo demo = signed_in_demo();
  EXPECT_EQ(code_of(demo->uninstall_product("no-such-product")), IpcErrorCode::NotFound);
  EXPECT_EQ(code_of(demo->uninstall_product("demo-faro-eq")), IpcErrorCode::NotFound);

  // A download of the product in any unfinished state blocks it.
  ASSERT_TRUE(demo->start_download("demo-velluto-comp"));
  EXPECT_EQ(code_of(demo->uninstall_product("demo-velluto-comp")), IpcErrorCode::Conflict);
  ASSERT_TRUE(demo->cancel_download("task-1"));

  const auto actions = demo->uninstall_product("demo-velluto-comp");
  ASSERT_TRUE(actions);
  EXPECT_EQ(actions->installed_version, std::nullopt);
  EXPECT_EQ(demo->installed_version("demo-velluto-comp"), std::nullopt);
  EXPECT_EQ(code_of(demo->uninstall_product("demo-velluto-comp")), IpcErrorCode::NotFound);
}

TEST(OpenProduct, OnlyInstalledStandaloneProductsOfTheDemoAccount) {
  Demo demo;
  EXPECT_EQ(code_of(demo->open_product("no-such-product")), IpcErrorCode::NotFound);
  EXPECT_EQ(code_of(demo->open_product("demo-velluto-comp")), IpcErrorCode::NotAllowed);  // plug-in
  EXPECT_EQ(code_of(demo->open_product("demo-orbita-studio")),
            IpcErrorCode::NotAllowed);  // not installed
  const auto opened = demo->open_product("demo-cometa-synth");
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, (ipc::LaunchResult{"demo-cometa-synth", true}));

  for (const AccountMode mode : {AccountMode::Cloud, AccountMode::Unavailable}) {
    Demo other([&](MockLauncherOptions& options) { options.account_mode = mode; });
    EXPECT_EQ(code_of(other->open_product("no-such-product")), IpcErrorCode::NotAllowed);
    EXPECT_EQ(code_of(other->open_external_link("https://www.dunverra.com/")),
              IpcErrorCode::NotAllowed);
  }
}

TEST(OpenExternalLink, AllowListedLinksAreOnlySimulated) {
  Demo demo;
  EXPECT_EQ(*demo->open_external_link("https://www.dunverra.com/prodotti?x=1"),
            (ipc::ExternalLinkResult{"https://www.dunverra.com/prodotti?x=1", false, true}));
  EXPECT_EQ(code_of(demo->open_external_link("https://example.com/")), IpcErrorCode::NotAllowed);
  EXPECT_EQ(code_of(demo->open_external_link("http://www.dunverra.com/")),
            IpcErrorCode::NotAllowed);
}

TEST(DevState, OfflineFailsRunningDownloadsAndSessionExpiryStopsThem) {
  Demo demo = signed_in_demo();
  ASSERT_TRUE(demo->start_download("demo-faro-eq"));
  ASSERT_TRUE(demo->start_download("demo-orbita-studio"));
  demo.clock->set(100);
  ASSERT_TRUE(demo->update_dev_state(switches([](auto& p) { p.offline = true; })));
  for (const auto& task : tasks(demo)) {
    EXPECT_EQ(task.error, DownloadError::Network) << task.task_id;
  }
  // Accounted up to the moment the switch was turned on.
  EXPECT_EQ(tasks(demo)[0].bytes_done, 4'194'304u);
  EXPECT_EQ(code_of(demo->resume_download("task-1")), IpcErrorCode::Offline);
  ASSERT_TRUE(demo->update_dev_state(switches([](auto& p) { p.offline = false; })));
  ASSERT_TRUE(demo->resume_download("task-1"));

  const auto expired = demo->update_dev_state(switches([](auto& p) { p.session_expired = true; }));
  ASSERT_TRUE(expired);
  EXPECT_TRUE(expired->session_expired);
  EXPECT_TRUE(demo->downloads()->empty());
  EXPECT_EQ(demo->session(), (ipc::Session{ipc::Session::Expired{"Utente demo"}}));
  ASSERT_TRUE(demo->sign_in());
  EXPECT_FALSE(demo->dev_state()->session_expired);
}

}  // namespace
