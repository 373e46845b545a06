/*
 * Tests the launcher command table and a command's path through find_command, read_command and
 * call. The backend is a RecordingLauncherApi, which records each operation with its argument and
 * answers either with default values or with a failure set on it. invoke returns text on both
 * branches: the answer JSON, the refusal message, or the rejection JSON of a failed operation.
 */
#include "dunverra/ipc/launcher/commands.hpp"

#include <gtest/gtest.h>

#include "dunverra/testing/print_expected.hpp"
#include "dunverra/testing/recording_launcher_api.hpp"

namespace dunverra_ipc::launcher {
namespace {

using common::IpcError;
using common::IpcErrorCode;
using Json = nlohmann::json;
using Recorder = dunverra_testing::RecordingLauncherApi;

// What the shell does for one command once it holds the backend's lock; a
// refused argument ends it before the backend is touched.
tl::expected<std::string, std::string> invoke(LauncherApi& api, std::string_view name,
                                              const common::InvokePayload& payload) {
  // Lookup is by exact, case-sensitive name; an unknown name ends here before the payload is read.
  const Command* command = find_command(name);
  if (command == nullptr) return tl::unexpected(std::string("unknown command"));
  // A refused payload returns its message here, so the backend is never called for bad arguments.
  auto command_call = read_command(*command, payload);
  if (!command_call) return tl::unexpected(command_call.error());
  // The success value is already compact JSON text; a failure's IpcError is turned into its
  // rejection JSON text.
  auto answer = call(api, std::move(*command_call));
  if (!answer) return tl::unexpected(common::rejection_value(answer.error()).dump());
  return *answer;
}

// Parses the text and places it under the "args" key that read_args requires.
common::InvokePayload args(std::string_view text) {
  return Json{{"args", Json::parse(text)}};
}

// The table's order is fixed, and find_command returns a pointer into kCommands itself, so the
// addresses are compared. get_app_info has no operation and is therefore absent from the call
// cases below.
TEST(CommandTable, TheTwentySixNamesInOrder) {
  const std::string_view names[] = {"get_session",
                                    "sign_in",
                                    "sign_out",
                                    "get_home",
                                    "get_catalog",
                                    "get_product",
                                    "get_product_actions",
                                    "get_library",
                                    "list_announcements",
                                    "claim_free_product",
                                    "start_download",
                                    "pause_download",
                                    "resume_download",
                                    "cancel_download",
                                    "retry_download",
                                    "list_downloads",
                                    "uninstall_product",
                                    "open_product",
                                    "open_external_link",
                                    "get_settings",
                                    "update_settings",
                                    "get_dev_state",
                                    "update_dev_state",
                                    "get_catalog_status",
                                    "refresh_catalog",
                                    "get_app_info"};
  ASSERT_EQ(std::size(names), kCommands.size());
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    EXPECT_EQ(kCommands[i].name, names[i]);
    EXPECT_EQ(find_command(names[i]), &kCommands[i]);
  }
  EXPECT_EQ(find_command("get_everything"), nullptr);
  EXPECT_EQ(find_command("Get_Session"), nullptr);
  EXPECT_FALSE(find_command("get_app_info")->operation);
}

// Commands without an argument accept any payload, even raw bytes or null. Commands with an id
// accept the object or the one-element array form, and the recorded argument is the id string or
// the parsed record.
TEST(CommandCall, EachCommandMakesItsOneOperationWithItsArgument) {
  CatalogQuery query;
  query.text = "verb";
  SettingsPatch settings;
  settings.autostart = true;
  DevStatePatch dev;
  dev.latency_ms = 250;
  const struct {
    std::string_view command;
    common::InvokePayload payload;
    Operation operation;
    CommandArgument argument;
  } cases[] = {
      {"get_session", Json::object(), Operation::Session, {}},
      {"sign_in", common::RawBytes{}, Operation::SignIn, {}},
      {"sign_out", Json(nullptr), Operation::SignOut, {}},
      {"get_home", Json::object(), Operation::Home, {}},
      {"get_catalog", args(R"({"text": "verb"})"), Operation::Catalog, query},
      {"get_product", args(R"({"product_id": "a"})"), Operation::Product, "a"},
      {"get_product_actions", args(R"(["b"])"), Operation::ProductActions, "b"},
      {"get_library", Json::object(), Operation::Library, {}},
      {"list_announcements", Json::object(), Operation::Announcements, {}},
      {"claim_free_product", args(R"({"product_id": "c"})"), Operation::ClaimFreeProduct, "c"},
      {"start_download", args(R"({"product_id": "d"})"), Operation::StartDownload, "d"},
      {"pause_download", args(R"({"task_id": "t1"})"), Operation::PauseDownload, "t1"},
      {"resume_download", args(R"({"task_id": "t2"})"), Operation::ResumeDownload, "t2"},
      {"cancel_download", args(R"({"task_id": "t3"})"), Operation::CancelDownload, "t3"},
      {"retry_download", args(R"({"task_id": ""})"), Operation::RetryDownload, ""},
      {"list_downloads", Json::object(), Operation::Downloads, {}},
      {"uninstall_product", args(R"({"product_id": "e"})"), Operation::UninstallProduct, "e"},
      {"open_product", args(R"({"product_id": "f"})"), Operation::OpenProduct, "f"},
      {"open_external_link", args(R"({"url": "https://dunverra.com/"})"),
       Operation::OpenExternalLink, "https://dunverra.com/"},
      {"get_settings", Json::object(), Operation::Settings, {}},
      {"update_settings", args(R"({"autostart": true, "download_dir": "/x"})"),
       Operation::UpdateSettings, settings},
      {"get_dev_state", Json::object(), Operation::DevState, {}},
      {"update_dev_state", args(R"({"latency_ms": 250})"), Operation::UpdateDevState, dev},
      {"get_catalog_status", Json::object(), Operation::CatalogStatus, {}},
      {"refresh_catalog", Json::object(), Operation::RefreshCatalog, {}},
  };
  // Each case gets a fresh recorder, so calls holds only this command's one operation.
  for (const auto& c : cases) {
    Recorder api;
    const auto answer = invoke(api, c.command, c.payload);
    ASSERT_TRUE(answer) << c.command << ": " << answer.error();
    // Every answer, whatever its record type, must be valid JSON text.
    EXPECT_TRUE(Json::accept(*answer)) << c.command;
    EXPECT_EQ(api.calls, (std::vector<Recorder::Call>{{c.operation, c.argument}})) << c.command;
  }
}

TEST(CommandCall, AnswersAreCompactJsonText) {
  Recorder api;
  // An operation with no result answers "null", and an empty list answers "[]". The recorder's
  // default session is signed out and simulated.
  EXPECT_EQ(invoke(api, "cancel_download", args(R"({"task_id": "t"})")), "null");
  EXPECT_EQ(invoke(api, "list_downloads", Json::object()), "[]");
  EXPECT_EQ(invoke(api, "get_session", Json::object()),
            R"({"state":"signed_out","simulated":true})");
  EXPECT_EQ(invoke(api, "open_product", args(R"(["aurora"])")),
            R"({"product_id":"aurora","simulated":true})");
}

TEST(CommandCall, AFailedOperationAnswersItsError) {
  Recorder api;
  // The failure applies to every call on this recorder, whatever the operation.
  api.failure = IpcError{IpcErrorCode::Offline, true, {}};
  EXPECT_EQ(invoke(api, "cancel_download", args(R"({"task_id": "t"})")),
            tl::unexpected(std::string(R"({"code":"offline","issues":[],"retryable":true})")));
  EXPECT_EQ(invoke(api, "get_home", Json::object()),
            tl::unexpected(std::string(R"({"code":"offline","issues":[],"retryable":true})")));
  // Both operations are still recorded, because the failure comes back from the backend only after
  // the call reaches it.
  EXPECT_EQ(api.calls.size(), 2u);
}

// Each payload fails in read_command for a different reason. These include a missing "args" key, a
// null record, a name in the wrong case, a wrong array length, raw bytes, a key with the wrong
// name, a string id given as a number, a fraction where an integer is needed, a bare string where
// a record is needed, and a host object that is refused.
TEST(CommandCall, ARefusedArgumentNeverReachesTheBackend) {
  const std::pair<std::string_view, common::InvokePayload> refused[] = {
      {"get_catalog", Json::object()},
      {"get_catalog", args("null")},
      {"get_catalog", args(R"({"sort": "Title"})")},
      {"get_product", args("{}")},
      {"get_product", args(R"(["a", "b"])")},
      {"start_download", common::RawBytes{{'x'}}},
      {"pause_download", args(R"({"task": "t"})")},
      {"cancel_download", args(R"({"task_id": 7})")},
      {"open_external_link", args("\"https://dunverra.com\"")},
      {"update_settings", args(R"({"bandwidth_limit_kbps": 512.0})")},
      {"update_settings", args("null")},
      {"update_dev_state", args(R"({"host": {"preset": "detected", "os": "macos"}})")},
  };
  for (const auto& [command, payload] : refused) {
    Recorder api;
    const auto answer = invoke(api, command, payload);
    ASSERT_FALSE(answer) << command;
    EXPECT_TRUE(answer.error().starts_with("invalid args \"args\" for command \"" +
                                           std::string(command) + "\": "))
        << answer.error();
    EXPECT_TRUE(api.calls.empty()) << command;
  }
}

// Calling directly skips read_command. A command with no operation, a missing argument or another
// command's argument type all answer Internal, not retryable and with no issues, without touching
// the backend.
TEST(CommandCall, CallsWithoutAnOperationOrWithAnotherCommandsArgumentAnswerInternal) {
  Recorder api;
  const IpcError internal{IpcErrorCode::Internal, false, {}};
  EXPECT_EQ(call(api, {find_command("get_app_info"), {}}), tl::unexpected(internal));
  EXPECT_EQ(call(api, {find_command("get_product"), {}}), tl::unexpected(internal));
  EXPECT_EQ(call(api, {find_command("update_settings"), DevStatePatch{}}),
            tl::unexpected(internal));
  EXPECT_TRUE(api.calls.empty());
}

}  // namespace
}  // namespace dunverra_ipc::launcher
