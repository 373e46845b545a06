// A running application without a window: the registry and runtime of the
// window layer, a backend double behind the Backend lock, and a way to call a
// command through the same dispatch as the page and wait for its answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "dunverra/desktop/app.hpp"
#include "dunverra/desktop/commands.hpp"
#include "dunverra/desktop/invoke.hpp"
#include "dunverra/testing/recording_launcher_api.hpp"

namespace dunverra_desktop_launcher::testing {

using dunverra_testing::RecordingLauncherApi;

class Harness {
 public:
  explicit Harness(
      std::unique_ptr<RecordingLauncherApi> api = std::make_unique<RecordingLauncherApi>())
      : api_(api.get()), backend_(std::make_shared<commands::Backend>(std::move(api))) {
    app_.state().manage(backend_);
  }

  AppHandle& app() { return app_; }
  // Read only while no command runs.
  RecordingLauncherApi& api() { return *api_; }
  commands::Backend& backend() { return *backend_; }

  // Starts a command; the future holds its answer.
  std::future<invoke::Answer> start(std::string command, nlohmann::json payload) {
    auto promise = std::make_shared<std::promise<invoke::Answer>>();
    auto answer = promise->get_future();
    invoke::dispatch(app_, &commands::invoke_handler,
                     invoke::Message{std::move(command), std::move(payload)},
                     [promise](invoke::Answer result) { promise->set_value(std::move(result)); });
    return answer;
  }

  invoke::Answer call(std::string command, nlohmann::json payload = nlohmann::json::object()) {
    auto answer = start(std::move(command), std::move(payload));
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 30 s";
      return {};
    }
    return answer.get();
  }

 private:
  AppHandle app_;
  RecordingLauncherApi* api_;
  std::shared_ptr<commands::Backend> backend_;
};

}  // namespace dunverra_desktop_launcher::testing
