/*
 * Pins the exact JSON that to_json_text writes for the launcher state records. Output is compact,
 * with keys in field order, and absent optionals are written as null rather than left out. Variant
 * enums are written as snake_case names. Records that contain other records embed those records'
 * own JSON unchanged.
 */
#include "dunverra/ipc/launcher/state_records.hpp"

#include <gtest/gtest.h>

#include "dunverra/testing/print_expected.hpp"

namespace dunverra_ipc::launcher {
namespace {

using json::to_json_text;

// Each session state writes "state" first and then only its own fields. Quotes inside a display
// name are escaped.
TEST(Session, EachStateWritesExactlyItsOwnKeys) {
  const std::pair<Session, std::string_view> cases[] = {
      {{Session::SignedOut{true}}, R"({"state":"signed_out","simulated":true})"},
      {{Session::SignedIn{"Giulia \"G\" Rossi", false}},
       R"({"state":"signed_in","display_name":"Giulia \"G\" Rossi","simulated":false})"},
      {{Session::Expired{"Giulia"}}, R"({"state":"expired","display_name":"Giulia"})"},
      {{Session::Unavailable{}}, R"({"state":"unavailable"})"},
  };
  for (const auto& [session, text] : cases) EXPECT_EQ(to_json_text(session), text);
}

// The card's JSON is built once and expected verbatim inside each item, so items add only
// entitlement and license_source around it.
TEST(Library, ItemsCarryTheirEntitlementAndLicenceSource) {
  dunverra_core::actions::ProductActionInputs inputs{
      "aurora-verb",
      {},
      std::nullopt,
      {*dunverra_core::target::OsVersion::parse("14.5"), dunverra_core::target::Os::macos,
       dunverra_core::target::HostArch::arm64}};
  const ProductCard card{"aurora-verb",
                         "Aurora Verb",
                         dunverra_core::manifest::product::ProductKind::plugin,
                         dunverra_core::manifest::product::Category::reverb,
                         "Riverbero",
                         {},
                         {},
                         {"media/a.png", "A", std::nullopt},
                         {},
                         dunverra_core::actions::product_actions(inputs),
                         std::nullopt,
                         std::nullopt};
  const std::string card_json = to_json_text(card);
  // The second item has no licence source, which is written as null.
  const Library library{
      {Session::SignedIn{"Giulia", false}},
      {{card, dunverra_core::actions::Entitlement::active, LicenseSource::FreeClaim},
       {card, dunverra_core::actions::Entitlement::pending_verification, std::nullopt}},
      {false, false, "2026-10-23T12:00:00Z", common::DataOrigin::Cache}};
  EXPECT_EQ(
      to_json_text(library),
      R"({"session":{"state":"signed_in","display_name":"Giulia","simulated":false},)"
      R"("items":[{"card":)" +
          card_json + R"(,"entitlement":"active","license_source":"free_claim"},)" + R"({"card":)" +
          card_json +
          R"(,"entitlement":"pending_verification","license_source":null}],)"
          R"("source":{"synthetic":false,"offline":false,"fetched_at":"2026-10-23T12:00:00Z",)"
          R"("origin":"cache"}})");
}

// bytes_total holds the largest 64-bit unsigned value and must be written in full as an integer.
TEST(DownloadTask, GoldenJson) {
  DownloadTask task{"pkg-1",
                    "aurora-verb",
                    "Aurora Verb",
                    "2.1.0-beta.1",
                    DownloadKind::Update,
                    DownloadState::Downloading,
                    1024,
                    18446744073709551615u,
                    512,
                    17u,
                    std::nullopt,
                    false};
  EXPECT_EQ(to_json_text(task),
            R"({"task_id":"pkg-1","product_id":"aurora-verb","title":"Aurora Verb",)"
            R"("version":"2.1.0-beta.1","kind":"update","state":"downloading","bytes_done":1024,)"
            R"("bytes_total":18446744073709551615,"speed_bytes_per_second":512,)"
            R"("eta_seconds":17,"error":null,"simulated":false})");

  // Resetting eta and setting an error changes only those keys. The error is written as its
  // snake_case name.
  task.state = DownloadState::Failed;
  task.eta_seconds.reset();
  task.error = DownloadError::VerificationFailed;
  const std::string text = to_json_text(std::vector<DownloadTask>{task});
  EXPECT_NE(text.find(R"("state":"failed")"), std::string::npos);
  EXPECT_NE(text.find(R"("eta_seconds":null,"error":"verification_failed","simulated":false}])"),
            std::string::npos);
  // An empty task list is written as an empty array.
  EXPECT_EQ(to_json_text(std::vector<DownloadTask>{}), "[]");
}

// The byte in the download path is not valid UTF-8 and is written as U+FFFD, so serialising does
// not fail on such a path.
TEST(Settings, GoldenJsonWithAPathThatIsNotUtf8) {
  const Settings settings{dunverra_core::select::ChannelPreference::beta,
                          true,
                          false,
                          true,
                          2500,
                          "/home/m\xe9lanie/Downloads",
                          PluginFolder::User,
                          UiLanguage::It,
                          ReduceMotion::System};
  EXPECT_EQ(to_json_text(settings),
            R"({"channel":"beta","autostart":true,"notifications":false,)"
            R"("auto_download_updates":true,"bandwidth_limit_kbps":2500,)"
            "\"download_dir\":\"/home/m\uFFFDlanie/Downloads\","
            R"("plugin_folder":"user","language":"it","reduce_motion":"system"})");
}

// The host is written as a nested object with preset, os, arch and os_version, a shape the
// dev-state patch reader refuses.
TEST(DevState, GoldenJson) {
  const DevState state{true,
                       false,
                       60000,
                       {HostPreset::WindowsArm64, dunverra_core::target::Os::windows,
                        dunverra_core::target::HostArch::arm64, "10.0.22631"},
                       false,
                       true,
                       false,
                       true,
                       false,
                       "2026-10-23T12:00:00Z"};
  EXPECT_EQ(to_json_text(state),
            R"({"offline":true,"server_error":false,"latency_ms":60000,)"
            R"("host":{"preset":"windows_arm64","os":"windows","arch":"arm64",)"
            R"("os_version":"10.0.22631"},"large_catalog":false,"empty_account":true,)"
            R"("fail_next_download":false,"fail_next_verification":true,)"
            R"("session_expired":false,"demo_clock":"2026-10-23T12:00:00Z"})");
}

// Results write their flags in field order after the id or URL, and characters like & are left
// unescaped.
TEST(SmallResults, GoldenJson) {
  EXPECT_EQ(to_json_text(LaunchResult{"aurora-verb", true}),
            R"({"product_id":"aurora-verb","simulated":true})");
  EXPECT_EQ(to_json_text(ExternalLinkResult{"https://dunverra.com/x?a=1&b=2", true, false}),
            R"({"url":"https://dunverra.com/x?a=1&b=2","opened":true,"simulated":false})");
}

// A default status writes every optional key as null and dropped_items as 0. Only connection and
// refreshing are set here.
TEST(CatalogStatus, WithoutDataEveryOptionalKeyIsNull) {
  CatalogStatus status;
  status.connection = CatalogConnection::Checking;
  status.refreshing = true;
  EXPECT_EQ(to_json_text(status),
            R"({"origin":null,"connection":"checking","fetched_at":null,"checked_at":null,)"
            R"("revision":null,"environment":null,"api_base":null,"dropped_items":0,)"
            R"("refreshing":true})");
}

// 5000000000 needs more than 32 bits and is still written as a full integer.
TEST(CatalogStatus, RevisionIsWrittenInFull) {
  const CatalogStatus status{common::DataOrigin::Cache,
                             CatalogConnection::ServerError,
                             "2026-10-23T12:00:00Z",
                             "2026-10-23T12:05:00.5Z",
                             5000000000u,
                             "staging",
                             "https://api.dunverra.com",
                             3,
                             false};
  EXPECT_EQ(to_json_text(status),
            R"({"origin":"cache","connection":"server_error","fetched_at":"2026-10-23T12:00:00Z",)"
            R"("checked_at":"2026-10-23T12:05:00.5Z","revision":5000000000,)"
            R"("environment":"staging","api_base":"https://api.dunverra.com",)"
            R"("dropped_items":3,"refreshing":false})");
}

}  // namespace
}  // namespace dunverra_ipc::launcher
