// The page's command channel on arbitrary message text, taken the way the
// window takes it: the message reader, the capability check, the invoke
// handler, the argument reader and the one backend call. No crash and no
// escaping exception; every refusal is a JSON string and reaches no backend;
// an accepted message names one of the 26 commands and reaches the backend as
// exactly its operation, and its argument, written back as the page would send
// it, reaches the backend again as the same call.
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dunverra/desktop/app.hpp"
#include "dunverra/desktop/commands.hpp"
#include "dunverra/desktop/config.hpp"
#include "dunverra/desktop/invoke.hpp"
#include "dunverra/ipc/json.hpp"
#include "dunverra/ipc/launcher/commands.hpp"
#include "dunverra/testing/recording_launcher_api.hpp"
#include "ipc/request_json.hpp"

namespace {

namespace desktop = dunverra_desktop_launcher;
namespace ipc = dunverra_ipc::launcher;
using Json = nlohmann::json;
using Calls = std::vector<dunverra_testing::RecordingLauncherApi::Call>;

void require(bool condition) {
  if (!condition) std::abort();
}

// The window's side of the channel with a backend that records its calls.
class Shell {
 public:
  Shell() {
    auto api = std::make_unique<dunverra_testing::RecordingLauncherApi>();
    api_ = api.get();
    app_.state().manage(std::make_shared<desktop::commands::Backend>(std::move(api)));
  }

  // The answer to one message text, and the backend calls it made. A command
  // that is handed on is answered on a runtime thread; this waits for it.
  std::pair<desktop::invoke::Answer, Calls> post(std::string_view text) {
    auto message = desktop::invoke::read_message(text);
    if (!message) return {desktop::invoke::shell_error(message.error()), {}};
    std::promise<desktop::invoke::Answer> answered;
    auto answer = answered.get_future();
    // A second answer to one call would throw here, on the answering thread.
    desktop::invoke::dispatch(
        app_, &desktop::commands::invoke_handler, std::move(*message),
        [&answered](desktop::invoke::Answer given) { answered.set_value(std::move(given)); });
    auto result = answer.get();
    // The answer is given after the backend's lock was let go.
    return {std::move(result), std::exchange(api_->calls, {})};
  }

 private:
  desktop::AppHandle app_;
  dunverra_testing::RecordingLauncherApi* api_;  // owned by the registered Backend
};

Shell& shell() {
  static Shell* const instance = new Shell();  // never destroyed: its threads outlive the run
  return *instance;
}

// A refusal of the shell is a plain JSON string.
std::string refusal_text(const desktop::invoke::Answer& answer) {
  require(!answer.ok);
  const Json value = Json::parse(answer.json, nullptr, false);
  require(value.is_string());
  return value.get<std::string>();
}

// The argument as the page would send it under "args".
Json argument_json(const ipc::Command& command, const ipc::CommandArgument& argument) {
  const auto text = [&] { return std::get<std::string>(argument); };
  switch (command.argument) {
    case ipc::ArgumentKind::None:
      return nullptr;
    case ipc::ArgumentKind::CatalogQuery:
      return request_json::to_json(std::get<ipc::CatalogQuery>(argument));
    case ipc::ArgumentKind::ProductArgs:
      return request_json::to_json(dunverra_ipc::common::ProductArgs{text()});
    case ipc::ArgumentKind::TaskArgs:
      return request_json::to_json(ipc::TaskArgs{text()});
    case ipc::ArgumentKind::LinkArgs:
      return request_json::to_json(ipc::LinkArgs{text()});
    case ipc::ArgumentKind::SettingsPatch:
      return request_json::to_json(std::get<ipc::SettingsPatch>(argument));
    case ipc::ArgumentKind::DevStatePatch:
      return request_json::to_json(std::get<ipc::DevStatePatch>(argument));
  }
  std::abort();
}

std::string message_text(const ipc::Command& command, const ipc::CommandArgument& argument) {
  Json message = {{"command", command.name}};
  if (command.argument != ipc::ArgumentKind::None) {
    message["payload"] = {{"args", argument_json(command, argument)}};
  }
  return message.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [answer, calls] = shell().post(text);

  const auto message = desktop::invoke::read_message(text);
  const ipc::Command* command = message ? ipc::find_command(message->command) : nullptr;
  if (message) {
    // The window's capability and the command table name the same 26 commands.
    require(desktop::config::is_granted(desktop::config::kWindow.label, message->command) ==
            (command != nullptr));
  }
  if (command == nullptr) {
    (void)refusal_text(answer);
    require(calls.empty());
    return 0;
  }
  if (!command->operation) {
    require(answer == (desktop::invoke::Answer{true, dunverra_ipc::json::to_json_text(
                                                         desktop::commands::get_app_info())}));
    require(calls.empty());
    return 0;
  }

  const auto read = ipc::read_command(*command, message->payload);
  if (!read) {
    const std::string refusal = refusal_text(answer);
    require(refusal.find(command->name) != std::string::npos);
    require(refusal.find("args") != std::string::npos);
    require(calls.empty());
    return 0;
  }
  // One call of the command's own operation, after the latency was asked.
  const Calls expected{{ipc::Operation::SimulatedLatency, {}},
                       {*command->operation, read->argument}};
  require(calls == expected);
  require(answer.ok && Json::accept(answer.json));

  auto [again_answer, again_calls] = shell().post(message_text(*command, read->argument));
  require(again_calls == expected);
  require(again_answer == answer);
  return 0;
}
