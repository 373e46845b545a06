// Construction, the catalog view, the gates, the host, the data source and
// the files the backend keeps.
#include "dunverra/mock/launcher.hpp"

#include <gtest/gtest.h>

#include "dunverra/core/select.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"
#include "launcher_support.hpp"

namespace {

using namespace launcher_support;
using dunverra_core::target::HostArch;
using dunverra_core::target::Os;
using dunverra_mock::launcher::InstalledVersions;
using dunverra_mock::launcher::installs_file_text;
using dunverra_mock::launcher::OwnedFile;
using dunverra_mock::launcher::read_installs;
using dunverra_testing::read_file;
using dunverra_testing::write_file;

// Builds a catalog from the dataset that load_or_stop returns, copying only its products, releases
// and announcements; every other CatalogData field, such as rollouts, keeps its default, so tests
// that need more start from a copy of this result.
std::shared_ptr<const CatalogData> demo_data() {
  const auto dataset = dunverra_mock::data::load_or_stop();
  auto data = std::make_shared<CatalogData>();
  data->products = dataset.products;
  data->releases = dataset.releases;
  data->announcements = dataset.announcements;
  return data;
}

// A Demo built with no adjusted options: signed out, no simulated latency, and the embedded
// catalog reported as online.
TEST(Backend, EmbeddedDefaults) {
  Demo demo;
  EXPECT_EQ(demo->session(), (ipc::Session{ipc::Session::SignedOut{true}}));
  EXPECT_EQ(demo->simulated_latency(), std::chrono::milliseconds(0));
  const auto status = demo->catalog_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->origin, dunverra_ipc::common::DataOrigin::Embedded);
  EXPECT_EQ(status->connection, ipc::CatalogConnection::Online);
  // On the embedded catalog a refresh answers the very status that catalog_status gave.
  EXPECT_EQ(demo->refresh_catalog(), status);

  const auto settings = demo->settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->download_dir, "/home/demo/Downloads");
  EXPECT_TRUE(settings->notifications);
  EXPECT_EQ(settings->plugin_folder, ipc::PluginFolder::System);
  EXPECT_EQ(settings->channel, dunverra_core::select::ChannelPreference::stable);

  // The dataset's installations are there; the demo instant never moves.
  EXPECT_EQ(demo->installed_version("demo-velluto-comp"), version("1.1.0"));
  // The injected clock is advanced and a tick run, so that any clock-driven update has had its
  // chance before the instant is checked.
  demo.clock->advance(3'600'000);
  demo->tick();
  EXPECT_EQ(demo->dev_state()->demo_clock, "2026-10-23T12:00:00Z");
  // For the embedded origin the data source is dated at the demo instant, is marked synthetic and
  // is not offline.
  const auto source = demo->source();
  EXPECT_EQ(source.origin, dunverra_ipc::common::DataOrigin::Embedded);
  EXPECT_EQ(source.fetched_at, "2026-10-23T12:00:00Z");
  EXPECT_TRUE(source.synthetic);
  EXPECT_FALSE(source.offline);
}

// The wall clock is injected through options and is read only when the backend syncs with its
// catalog, not on every dev_state call.
TEST(Backend, LiveClockFollowsTheWallClockAtEverySync) {
  std::int64_t wall = 1'800'000'000;
  auto source =
      std::make_shared<FakeSource>(status_of(std::nullopt, ConnectionState::checking), demo_data());
  // The lambda captures wall by reference, so each later change to wall is what the next sync
  // reads.
  Demo demo([&](MockLauncherOptions& options) {
    options.catalog = source;
    options.wall_clock = [&] { return wall; };
  });
  // Construction has already synced once: 1'800'000'000 is expected to show as this instant.
  EXPECT_EQ(demo->dev_state()->demo_clock, "2027-01-15T08:00:00Z");
  wall += 61;
  EXPECT_EQ(demo->dev_state()->demo_clock, "2027-01-15T08:00:00Z");  // no sync yet
  (void)demo->catalog_status();
  // The catalog_status call synced: the 61 added to wall shows as 08:01:01, one minute and one
  // second later, so the wall clock counts seconds.
  EXPECT_EQ(demo->dev_state()->demo_clock, "2027-01-15T08:01:01Z");
  // Without an origin the data source says "cache", dated now.
  EXPECT_EQ(demo->source().origin, dunverra_ipc::common::DataOrigin::Cache);
  EXPECT_EQ(demo->source().fetched_at, "2027-01-15T08:01:01Z");
}

// Reads refuse only while the catalog has no data at all, or on the embedded
// catalog while the server-error switch is on (and the offline switch off).
TEST(Backend, ReadGate) {
  // One row of the read gate: the catalog's origin and connection, the two dev switches, and the
  // expected outcome, "ok" or the name of the refusal.
  struct Case {
    std::optional<CatalogOrigin> origin;
    ConnectionState connection;
    bool offline_switch;
    bool server_error_switch;
    std::string expected;
  };
  // Rows to read side by side: with no origin, the offline switch turns "checking" into "offline";
  // a cache or live origin answers even when the connection is offline or in server error;
  // embedded data is refused under server error unless the offline switch is also on.
  const std::vector<Case> cases{
      {std::nullopt, ConnectionState::checking, false, false, "server_unavailable"},
      {std::nullopt, ConnectionState::checking, true, false, "offline"},
      {std::nullopt, ConnectionState::offline, false, false, "offline"},
      {std::nullopt, ConnectionState::server_error, false, true, "server_unavailable"},
      {CatalogOrigin::cache, ConnectionState::offline, false, false, "ok"},
      {CatalogOrigin::cache, ConnectionState::server_error, false, true, "ok"},
      {CatalogOrigin::live, ConnectionState::online, false, true, "ok"},
      {CatalogOrigin::embedded, ConnectionState::online, false, true, "server_unavailable"},
      {CatalogOrigin::embedded, ConnectionState::online, true, true, "ok"},
      {CatalogOrigin::embedded, ConnectionState::offline, false, false, "ok"},
  };
  for (const Case& c : cases) {
    // Labels each failure with the row's origin, connection and both switches, since the rows are
    // run in one test.
    SCOPED_TRACE(testing::Message()
                 << (c.origin ? dunverra_core::to_text(*c.origin) : "none") << " "
                 << dunverra_core::to_text(c.connection) << " offline " << c.offline_switch
                 << " server_error " << c.server_error_switch);
    // A fresh source and Demo for each row, so no switch or status from an earlier row carries
    // over.
    auto source = std::make_shared<FakeSource>(status_of(c.origin, c.connection), demo_data());
    Demo demo([&](MockLauncherOptions& options) { options.catalog = source; });
    // Both switches are set on every row, false included, so each row states its whole gate input.
    ipc::DevStatePatch patch;
    patch.offline = c.offline_switch;
    patch.server_error = c.server_error_switch;
    ASSERT_TRUE(demo->update_dev_state(patch));
    // product_actions serves as the read probe; demo-faro-eq is a product in the dataset, so "ok"
    // rows really reach the data.
    const auto actions = demo->product_actions("demo-faro-eq");
    EXPECT_EQ(outcome(actions), c.expected);
    // Every refusal from the read gate is marked retryable.
    if (!actions) {
      EXPECT_TRUE(actions.error().retryable);
    }
  }
}

// Claims, starts, resumes, retries and the demo sign-in refuse while offline
// or in server error, whatever the catalog holds; offline wins.
TEST(Backend, WriteGate) {
  // One row of the write gate; the origin is fixed to live in the loop, so only the connection and
  // the switches vary.
  struct Case {
    ConnectionState connection;
    bool offline_switch;
    bool server_error_switch;
    std::string expected;
  };
  // "checking" lets writes through: only offline and server error refuse, whether they come from
  // the connection or from a switch.
  const std::vector<Case> cases{
      {ConnectionState::online, false, false, "ok"},
      {ConnectionState::server_error, false, false, "server_unavailable"},
      {ConnectionState::offline, false, false, "offline"},
      {ConnectionState::online, false, true, "server_unavailable"},
      {ConnectionState::online, true, true, "offline"},
      {ConnectionState::checking, false, false, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << dunverra_core::to_text(c.connection) << " offline " << c.offline_switch
                 << " server_error " << c.server_error_switch);
    auto source =
        std::make_shared<FakeSource>(status_of(CatalogOrigin::live, c.connection), demo_data());
    Demo demo([&](MockLauncherOptions& options) { options.catalog = source; });
    ipc::DevStatePatch patch;
    patch.offline = c.offline_switch;
    patch.server_error = c.server_error_switch;
    ASSERT_TRUE(demo->update_dev_state(patch));
    // sign_in is the first write probed; its outcome has to match the row.
    const auto signed_in = demo->sign_in();
    EXPECT_EQ(outcome(signed_in), c.expected);
    // The other writes are probed only on rows where sign-in was refused; on "ok" rows they are
    // not called.
    if (!signed_in) {
      EXPECT_TRUE(signed_in.error().retryable);
      // Even an unknown product gets the gate's answer first.
      EXPECT_EQ(outcome(demo->claim_free_product("no-such-product")), c.expected);
      EXPECT_EQ(outcome(demo->start_download("no-such-product")), c.expected);
      // No task exists; "task-1" only shows that the gate answers before the task is looked up.
      EXPECT_EQ(outcome(demo->resume_download("task-1")), c.expected);
      EXPECT_EQ(outcome(demo->retry_download("task-1")), c.expected);
    }
  }
}

// Each preset fixes a host; Detected takes the host given in the options instead of the values in
// its row.
TEST(Backend, HostPresets) {
  struct Case {
    ipc::HostPreset preset;
    Os os;
    HostArch arch;
    std::string version;
  };
  // The Detected row's arch and version are not compared: the checks below take x64 and "15.1"
  // from the configured host for it.
  const std::vector<Case> cases{
      {ipc::HostPreset::Detected, Os::macos, HostArch::arm64, "14.5"},
      {ipc::HostPreset::WindowsX64, Os::windows, HostArch::x64, "10.0.26100"},
      {ipc::HostPreset::WindowsArm64, Os::windows, HostArch::arm64, "10.0.26100"},
      {ipc::HostPreset::MacosArm64, Os::macos, HostArch::arm64, "14.5"},
      {ipc::HostPreset::MacosX64, Os::macos, HostArch::x64, "13.6"},
  };
  // The configured host is macOS 15.1 on x64, which differs from every preset in arch or version,
  // so a Detected result cannot pass by matching a preset.
  Demo demo([](MockLauncherOptions& options) {
    options.host = {*dunverra_core::target::OsVersion::parse("15.1"), Os::macos, HostArch::x64};
  });
  // All rows patch the same Demo in turn, so each preset replaces the one before it, starting from
  // Detected.
  for (const Case& c : cases) {
    ipc::DevStatePatch patch;
    patch.host = c.preset;
    const auto state = demo->update_dev_state(patch);
    ASSERT_TRUE(state);
    const bool detected = c.preset == ipc::HostPreset::Detected;
    EXPECT_EQ(state->host.preset, c.preset);
    EXPECT_EQ(state->host.os, c.os);
    EXPECT_EQ(state->host.arch, detected ? HostArch::x64 : c.arch);
    EXPECT_EQ(state->host.os_version, detected ? "15.1" : c.version);
  }
}

TEST(Backend, DevStateSwitches) {
  auto source = std::make_shared<FakeSource>(
      status_of(CatalogOrigin::live, ConnectionState::online), demo_data());
  Demo demo([&](MockLauncherOptions& options) { options.catalog = source; });

  // 9'000 is clamped: the answered state holds 5'000.
  ipc::DevStatePatch latency;
  latency.latency_ms = 9'000;
  EXPECT_EQ(demo->update_dev_state(latency)->latency_ms, 5'000u);
  // A value within the bound is kept as is and becomes the simulated latency.
  latency.latency_ms = 1'500;
  ASSERT_TRUE(demo->update_dev_state(latency));
  EXPECT_EQ(demo->simulated_latency(), std::chrono::milliseconds(1'500));
  EXPECT_TRUE(source->simulated.empty());  // the catalog is told only about its two switches

  ipc::DevStatePatch server_error;
  server_error.server_error = true;
  ASSERT_TRUE(demo->update_dev_state(server_error));
  // One call, with the pair's second member true: the server-error switch is forwarded while the
  // offline switch stays false.
  EXPECT_EQ(source->simulated, (std::vector<std::pair<bool, bool>>{{false, true}}));

  // Nobody signed in: asking for expiry changes nothing.
  ipc::DevStatePatch expire;
  expire.session_expired = true;
  // The answered state keeps session_expired false because no session exists to expire.
  EXPECT_FALSE(demo->update_dev_state(expire)->session_expired);

  // The empty account hides installations without deleting them.
  ipc::DevStatePatch empty;
  empty.empty_account = true;
  ASSERT_TRUE(demo->update_dev_state(empty));
  // With the empty account on, the dataset's installation is hidden; turning it off shows the same
  // version again.
  EXPECT_EQ(demo->installed_version("demo-velluto-comp"), std::nullopt);
  empty.empty_account = false;
  ASSERT_TRUE(demo->update_dev_state(empty));
  EXPECT_EQ(demo->installed_version("demo-velluto-comp"), version("1.1.0"));
}

// The large catalog is built once and then shown or hidden by its switch.
TEST(Backend, LargeCatalogIsGeneratedOnceAndFollowsTheSwitch) {
  Demo demo;
  // Counts the releases of demo-gen-0001 through demo-gen-1000, the ids the %04d format yields for
  // 1 to 1000.
  const auto generated_releases = [&] {
    std::size_t count = 0;
    for (int n = 1; n <= 1000; ++n) {
      char id[32];
      std::snprintf(id, sizeof id, "demo-gen-%04d", n);
      count += demo->releases_of(id).size();
    }
    return count;
  };
  // With the switch off no generated product has releases.
  EXPECT_EQ(generated_releases(), 0u);
  ipc::DevStatePatch patch;
  patch.large_catalog = true;
  EXPECT_TRUE(demo->update_dev_state(patch)->large_catalog);
  const std::size_t first = generated_releases();
  // More than 1000 releases across 1000 products, so on average more than one each.
  EXPECT_GT(first, 1000u);
  patch.large_catalog = false;
  ASSERT_TRUE(demo->update_dev_state(patch));
  EXPECT_EQ(generated_releases(), 0u);
  patch.large_catalog = true;
  ASSERT_TRUE(demo->update_dev_state(patch));
  // Turning the switch back on yields the same count as the first time, which is consistent with
  // the list built once being reused.
  EXPECT_EQ(generated_releases(), first);
  // A tick without new catalog data rebuilds nothing: the lists stay where they are.
  const auto* before = demo->releases_of("demo-velluto-comp").data();
  demo->tick();
  EXPECT_EQ(demo->releases_of("demo-velluto-comp").data(), before);
}

// New data from the source is taken only by tick, not by reads.
TEST(Backend, NewCatalogDataIsTakenAtTheNextTick) {
  auto first = demo_data();
  auto source =
      std::make_shared<FakeSource>(status_of(CatalogOrigin::live, ConnectionState::online), first);
  Demo demo([&](MockLauncherOptions& options) { options.catalog = source; });
  EXPECT_EQ(demo->releases_of("demo-velluto-comp").size(), 3u);

  // A copy of the first data without any release of demo-velluto-comp, so its release count drops
  // from 3 to 0 once the copy is taken.
  auto second = std::make_shared<CatalogData>(*first);
  std::erase_if(second->releases,
                [](const auto& release) { return release.product_id == "demo-velluto-comp"; });
  source->set(status_of(CatalogOrigin::live, ConnectionState::online), second);
  // Set on the source but not yet taken: the read still sees the first data's 3 releases.
  EXPECT_EQ(demo->releases_of("demo-velluto-comp").size(), 3u);
  demo->tick();
  EXPECT_EQ(demo->releases_of("demo-velluto-comp").size(), 0u);
}

// A staged release reaches only the installations whose bucket is below its percent.
TEST(Backend, RolloutsFollowTheInstallationId) {
  // Copies the demo data and stages release 1.2.0 of demo-velluto-comp at 5 percent.
  auto data = std::make_shared<CatalogData>(*demo_data());
  data->rollouts[{"demo-velluto-comp", "1.2.0"}] = 5;
  std::optional<std::string> inside;
  std::optional<std::string> outside;
  // Tries up to 1000 ids for one whose bucket is below 5 and one whose bucket is not; the loop
  // stops once both are found.
  for (int i = 0; i < 1000 && !(inside && outside); ++i) {
    const std::string id = "installation-" + std::to_string(i);
    // The ternary yields a reference to the optional the id belongs in.
    auto& slot = dunverra_core::select::rollout_bucket(id, "demo-velluto-comp", "1.2.0") < 5
                     ? inside
                     : outside;
    // Only the first id found for each side is kept.
    if (!slot) slot = id;
  }
  ASSERT_TRUE(inside && outside);
  // Each id gets its own Demo, sharing the same data.
  for (const auto& [id, offered] : {std::pair{*inside, true}, std::pair{*outside, false}}) {
    auto source =
        std::make_shared<FakeSource>(status_of(CatalogOrigin::live, ConnectionState::online), data);
    Demo demo([&](MockLauncherOptions& options) {
      options.catalog = source;
      options.installation_id = id;
    });
    // The id inside the rollout sees all 3 releases; the one outside sees 2, without 1.2.0.
    EXPECT_EQ(demo->releases_of("demo-velluto-comp").size(), offered ? 3u : 2u) << id;
  }
}

// --- files -----------------------------------------------------------------

TEST(InstallsFile, TextIsSortedAndIndented) {
  // Inserted out of order so the text shows its own ordering.
  InstalledVersions installs;
  installs.emplace("demo-b", version("1.0.0"));
  installs.emplace("demo-a", version("2.0.0-beta.1"));
  installs.emplace("0-demo-c", version("0.1.0"));
  // Keys come out sorted, so "0-demo-c" leads because '0' sorts before 'd'; entries are indented
  // two spaces and there is no trailing newline.
  EXPECT_EQ(installs_file_text(installs),
            "{\n  \"0-demo-c\": \"0.1.0\",\n  \"demo-a\": \"2.0.0-beta.1\",\n  \"demo-b\": "
            "\"1.0.0\"\n}");
  // An empty map gives "{}" with no inner newline.
  EXPECT_EQ(installs_file_text({}), "{}");
  // Reading the written text yields the same map.
  EXPECT_EQ(read_installs(installs_file_text(installs)), installs);
}

TEST(InstallsFile, Reading) {
  struct Case {
    std::string text;
    std::vector<std::string> installed;
  };
  // One bad version drops only its entry; an array, a non-string value or trailing text drops the
  // whole file, as does empty text.
  const std::vector<Case> cases{
      {R"({"demo-a": "1.0.0", "demo-b": "not a version"})", {"demo-a"}},
      {R"(["demo-a", "1.0.0"])", {}},
      {R"({"demo-a": "1.0.0", "demo-b": 2})", {}},
      {R"({"demo-a": "1.0.0"} trailing)", {}},
      // Only product ids name products: a path or a foreign key is dropped.
      {R"({"demo-a": "1.0.0", "../../demo-b": "1.0.0", "Demo-C": "1.0.0", "": "1.0.0"})",
       {"demo-a"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> ids;
    // Ids are collected in the order the map yields them, which is the order the expectations
    // list.
    for (const auto& [id, v] : read_installs(c.text)) ids.push_back(id);
    EXPECT_EQ(ids, c.installed);
  }
}

// The file's valid entries are installed and belong to the package engine:
// they cannot be uninstalled. The dataset's are not loaded for the cloud account.
TEST(InstallsFile, SeedsInstallationsAtConstruction) {
  // The file is written before the Demo is built, so it is read at construction.
  dunverra_testing::TempDir dir;
  const auto path = dir.path() / "installs.json";
  write_file(path, R"({"demo-faro-eq": "3.4.0", "demo-orbita-studio": "1.0"})");
  Demo demo([&](MockLauncherOptions& options) {
    options.installs_path = path;
    options.account_mode = AccountMode::Cloud;
  });
  EXPECT_EQ(demo->installed_version("demo-faro-eq"), version("3.4.0"));
  // "1.0" is not accepted as a version, so that entry is not installed.
  EXPECT_EQ(demo->installed_version("demo-orbita-studio"), std::nullopt);
  EXPECT_EQ(demo->installed_version("demo-velluto-comp"), std::nullopt);
  // An installation taken from the file is refused with NotAllowed.
  EXPECT_EQ(code_of(demo->uninstall_product("demo-faro-eq")), IpcErrorCode::NotAllowed);
  // Without the package engine the backend never writes the file.
  demo->tick();
  // The file keeps its bytes, the dropped entry included.
  EXPECT_EQ(read_file(path), R"({"demo-faro-eq": "3.4.0", "demo-orbita-studio": "1.0"})");
}

// OwnedFile compares against the text it believes the file holds, never against what is on disk.
TEST(OwnedFile, WritesOnlyChangedText) {
  dunverra_testing::TempDir dir;
  const auto path = dir.path() / "file.json";
  // Constructed with "{}" as the known text, although no file exists yet.
  OwnedFile file(path, std::string("{}"));
  file.write("{}");  // what the file is known to hold: no write
  EXPECT_FALSE(std::filesystem::exists(path));
  file.write("{\"a\": 1}");
  EXPECT_EQ(read_file(path), "{\"a\": 1}");
  // The file is deleted behind OwnedFile's back; writing the same text again is skipped because
  // the known text still matches, so the file stays missing.
  std::filesystem::remove(path);
  file.write("{\"a\": 1}");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Different text is written and recreates the file.
  file.write("{}");
  EXPECT_EQ(read_file(path), "{}");

  // A failed write is tried again by the next one.
  OwnedFile nowhere(dir.path() / "missing-folder" / "file.json", std::nullopt);
  nowhere.write("{}");
  std::filesystem::create_directory(dir.path() / "missing-folder");
  // The failed write left the known text unchanged, so the same text is written again once the
  // folder exists.
  nowhere.write("{}");
  EXPECT_EQ(read_file(dir.path() / "missing-folder" / "file.json"), "{}");
}

// The saved form: every key in a fixed order, with only channel, bandwidth_limit_kbps and
// reduce_motion holding values and the rest null, even when they were set.
constexpr std::string_view SAVED_SETTINGS =
    "{\n"
    "  \"channel\": \"beta\",\n"
    "  \"autostart\": null,\n"
    "  \"notifications\": null,\n"
    "  \"auto_download_updates\": null,\n"
    "  \"bandwidth_limit_kbps\": 8000,\n"
    "  \"plugin_folder\": null,\n"
    "  \"language\": null,\n"
    "  \"reduce_motion\": \"on\"\n"
    "}";

TEST(SettingsFile, ThreeSettingsSurviveARestartByteForByte) {
  dunverra_testing::TempDir dir;
  const auto path = dir.path() / "settings.json";
  const auto with_file = [&](MockLauncherOptions& options) { options.settings_path = path; };
  {
    Demo demo(with_file);
    // The Demo is scoped so it is destroyed before the restart below.
    EXPECT_FALSE(std::filesystem::exists(path));  // nothing to apply, nothing written
    ipc::SettingsPatch patch;
    patch.channel = dunverra_core::select::ChannelPreference::beta;
    // autostart is set and reported as true, yet the saved text holds null for it.
    patch.autostart = true;
    patch.bandwidth_limit_kbps = 8'000;
    patch.reduce_motion = ipc::ReduceMotion::On;
    const auto settings = demo->update_settings(patch);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->autostart);
    EXPECT_EQ(read_file(path), SAVED_SETTINGS);
  }
  // A new Demo on the same file stands for a restart.
  Demo restarted(with_file);
  const auto settings = restarted->settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->channel, dunverra_core::select::ChannelPreference::beta);
  EXPECT_EQ(settings->bandwidth_limit_kbps, 8'000u);
  EXPECT_EQ(settings->reduce_motion, ipc::ReduceMotion::On);
  // autostart was not saved, so after the restart it is back to false.
  EXPECT_FALSE(settings->autostart);
  // Loading the file does not rewrite it: the bytes are unchanged.
  EXPECT_EQ(read_file(path), SAVED_SETTINGS);
}

// A readable file in a different form is taken and then rewritten at construction, with no tick
// needed.
TEST(SettingsFile, AFileOfAnotherFormIsRewrittenInTheBackendsForm) {
  dunverra_testing::TempDir dir;
  const auto path = dir.path() / "settings.json";
  write_file(path, R"({"channel": "beta", "autostart": true, "bandwidth_limit_kbps": 8000,
                      "reduce_motion": "on", "other": [1, 2]})");
  Demo demo([&](MockLauncherOptions& options) { options.settings_path = path; });
  EXPECT_TRUE(demo->settings()->autostart);
  EXPECT_EQ(read_file(path), SAVED_SETTINGS);
}

TEST(SettingsFile, AnUnreadableFileIsIgnoredAndLeftAlone) {
  dunverra_testing::TempDir dir;
  const auto path = dir.path() / "settings.json";
  // A duplicated key makes the file unreadable: defaults apply and the file stays untouched.
  write_file(path, R"({"channel": "beta", "channel": "stable"})");
  Demo demo([&](MockLauncherOptions& options) { options.settings_path = path; });
  EXPECT_EQ(demo->settings()->channel, dunverra_core::select::ChannelPreference::stable);
  EXPECT_EQ(read_file(path), R"({"channel": "beta", "channel": "stable"})");
}

TEST(SettingsFile, ARefusedBandwidthKeepsEarlierFieldsButWritesNothing) {
  dunverra_testing::TempDir dir;
  const auto path = dir.path() / "settings.json";
  Demo demo([&](MockLauncherOptions& options) { options.settings_path = path; });
  ipc::SettingsPatch accepted;
  // 10'000'000 is accepted, while 10'000'001 below is refused, so 10'000'000 is the largest
  // accepted value.
  accepted.bandwidth_limit_kbps = 10'000'000;
  ASSERT_TRUE(demo->update_settings(accepted));
  const std::string before = read_file(path);

  ipc::SettingsPatch refused;
  refused.channel = dunverra_core::select::ChannelPreference::beta;
  refused.bandwidth_limit_kbps = 10'000'001;
  refused.reduce_motion = ipc::ReduceMotion::Off;
  // The patch sets channel, then an out-of-range bandwidth, then reduce_motion.
  const auto answer = demo->update_settings(refused);
  ASSERT_FALSE(answer);
  // InvalidInput, not retryable, with the offending field as a JSON pointer.
  EXPECT_EQ(answer.error(), (IpcError{IpcErrorCode::InvalidInput,
                                      false,
                                      {{"invalid_value", "/bandwidth_limit_kbps", std::nullopt}}}));
  const auto settings = demo->settings();
  // The channel set before the refused field stays applied in memory, the later reduce_motion does
  // not, and the file still holds the earlier text.
  EXPECT_EQ(settings->channel, dunverra_core::select::ChannelPreference::beta);
  EXPECT_EQ(settings->bandwidth_limit_kbps, 10'000'000u);
  EXPECT_EQ(settings->reduce_motion, ipc::ReduceMotion::System);
  EXPECT_EQ(read_file(path), before);
}

// --- with the package engine (no task is started: nothing reaches the network) ---

class NoInstaller final : public dunverra_core::platform::PackageInstaller {
 public:
  // Fails the test if any installation is attempted, then reports exit code 1.
  tl::expected<dunverra_core::platform::InstallerExit, dunverra_core::platform::InstallerError>
  run_installer(const std::filesystem::path&, const dunverra_core::hash::Sha256Digest&) override {
    ADD_FAILURE() << "no installation expected";
    return dunverra_core::platform::InstallerExit{1};
  }
};

// Gives the options a package engine whose client points at a local address and whose packages
// folder lies under dir; as a helper, a failed ASSERT here only returns from it.
void with_package_engine(MockLauncherOptions& options, const std::filesystem::path& dir) {
  auto client = dunverra_cloud::client::ApiClient::create("http://127.0.0.1:9");
  ASSERT_TRUE(client);
  auto downloader = dunverra_cloud::download::PackageDownloader::create(std::move(*client));
  ASSERT_TRUE(downloader);
  // The two trailing members are left value-initialized.
  options.package_engine = dunverra_mock::package_downloads::PackageEngine{
      std::move(*downloader), dir / "packages", std::make_unique<NoInstaller>(), {}, {}};
}

// With the package engine the demo account starts signed in and licensed as a test device.
TEST(WithPackageEngine, DemoAccountStartsSignedInOnATestDevice) {
  dunverra_testing::TempDir dir;
  Demo demo([&](MockLauncherOptions& options) { with_package_engine(options, dir.path()); });
  EXPECT_EQ(demo->session(), (ipc::Session{ipc::Session::SignedIn{"Utente demo", true}}));
  EXPECT_EQ(demo->entitlement("demo-aurora-gate").license_source, ipc::LicenseSource::TestDevice);
  // demo-eco-free is not owned until claimed; the claim succeeds because the default embedded
  // catalog is online, and the license then comes from the free claim.
  EXPECT_EQ(demo->entitlement("demo-eco-free").entitlement,
            dunverra_core::actions::Entitlement::not_owned);
  ASSERT_TRUE(demo->claim_free_product("demo-eco-free"));
  EXPECT_EQ(demo->entitlement("demo-eco-free").license_source, ipc::LicenseSource::FreeClaim);
}

// The first tick writes the file in the backend's form; across a restart the
// bytes stay and the installation stays the package engine's.
TEST(WithPackageEngine, InstallsFileIsRewrittenWithoutInvalidEntriesAndSurvivesARestart) {
  struct Case {
    std::string file;
    std::string written;
  };
  // The "1.0" entry is dropped on rewrite; an array or a missing file both yield "{}".
  const std::vector<Case> cases{
      {R"({"demo-orbita-studio": "1.0", "demo-faro-eq": "3.4.0"})",
       "{\n  \"demo-faro-eq\": \"3.4.0\"\n}"},
      {R"(["demo-faro-eq"])", "{}"},
      {"", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dunverra_testing::TempDir dir;
    const auto path = dir.path() / "installs.json";
    // An empty text in the table means no file at all.
    if (!c.file.empty()) write_file(path, c.file);
    const auto adjust = [&](MockLauncherOptions& options) {
      with_package_engine(options, dir.path());
      options.installs_path = path;
      options.account_mode = AccountMode::Cloud;
    };
    {
      Demo demo(adjust);
      // The rewrite happens at the tick, not at construction.
      demo->tick();
      EXPECT_EQ(read_file(path), c.written);
    }
    Demo restarted(adjust);
    restarted->tick();
    EXPECT_EQ(read_file(path), c.written);
    // Only the row that keeps an entry checks that the installation survives the restart and stays
    // refused for uninstall.
    if (c.written != "{}") {
      EXPECT_EQ(restarted->installed_version("demo-faro-eq"), version("3.4.0"));
      EXPECT_EQ(code_of(restarted->uninstall_product("demo-faro-eq")), IpcErrorCode::NotAllowed);
    }
  }
}

// A file the backend cannot read may still be all the user has of their
// installations: it is kept beside the file before the first write replaces it.
TEST(WithPackageEngine, AnUnreadableInstallsFileIsKeptBeforeTheFirstRewrite) {
  // Each text is one that the backend cannot read.
  const std::vector<std::string> unreadable{
      R"({"demo-faro-eq": "3.4.0", "demo-eco-free": "1.0.)",  // truncated
      R"({"demo-faro-eq": "3.4.0", "demo-eco-free": 1})",     // a value that is not a string
      R"(["demo-faro-eq"])",
      std::string(dunverra_mock::launcher::FILE_LIMIT + 1, ' '),  // oversized
  };
  for (const std::string& file : unreadable) {
    SCOPED_TRACE(file.substr(0, 60));
    dunverra_testing::TempDir dir;
    const auto path = dir.path() / "installs.json";
    const auto kept = dir.path() / "installs.json.unreadable";
    // An earlier kept copy already exists, so the test also shows it being replaced.
    write_file(kept, "kept from an earlier start");
    write_file(path, file);
    const auto adjust = [&](MockLauncherOptions& options) {
      with_package_engine(options, dir.path());
      options.installs_path = path;
      options.account_mode = AccountMode::Cloud;
    };
    {
      Demo demo(adjust);
      EXPECT_EQ(read_file(path), file);  // nothing is moved before a write
      demo->tick();
      // The tick rewrites the file as "{}" and, before that, copies the unreadable bytes over the
      // earlier kept file.
      EXPECT_EQ(read_file(path), "{}");
      EXPECT_EQ(read_file(kept), file);
    }
    // The file is readable now: the next start keeps nothing more.
    Demo restarted(adjust);
    restarted->tick();
    // The restart finds a readable file, so the kept copy still holds the bytes from the first
    // start.
    EXPECT_EQ(read_file(kept), file);
  }

  // A readable file, or none, leaves nothing beside it.
  for (const std::string file : {R"({"demo-faro-eq": "not a version"})", ""}) {
    dunverra_testing::TempDir dir;
    const auto path = dir.path() / "installs.json";
    if (!file.empty()) write_file(path, file);
    Demo demo([&](MockLauncherOptions& options) {
      with_package_engine(options, dir.path());
      options.installs_path = path;
      options.account_mode = AccountMode::Cloud;
    });
    demo->tick();
    EXPECT_EQ(read_file(path), "{}") << file;
    // Neither case leaves an .unreadable file beside installs.json.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "installs.json.unreadable")) << file;
  }
}

}  // namespace
