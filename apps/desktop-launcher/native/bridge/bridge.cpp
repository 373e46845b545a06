// dunverra-desktop-bridge: a test-only stand-in of the window for browser
// tests. It serves the embedded front end on 127.0.0.1 under the window's
// security policy and answers the page's commands through the window's own
// dispatch, against a backend on the embedded demo data.
//
//   dunverra-desktop-bridge [--port N]
//
// Prints its base URL, then serves until interrupted. The page gets one more
// script, /dunverra-bridge.js, that defines the invoke function over HTTP:
// it posts each message to http://ipc.localhost:PORT/invoke (Chromium sends
// every *.localhost name to the loopback address), so the one difference from
// the window's policy is that port in connect-src.
#include <future>
#include <memory>
#include <string>

#include "dunverra/desktop/app.hpp"
#include "dunverra/desktop/assets.hpp"
#include "dunverra/desktop/commands.hpp"
#include "dunverra/desktop/config.hpp"
#include "dunverra/desktop/invoke.hpp"
#include "dunverra/desktop/setup.hpp"
#include "dunverra/mock/clock.hpp"
#include "dunverra/mock/launcher.hpp"
#include "dunverra/testing/http_server.hpp"
#include "dunverra/testing/standin_program.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace {

namespace http = dunverra_testing::http_server;
namespace desktop = dunverra_desktop_launcher;
namespace mock = dunverra_mock;

constexpr std::string_view kScriptPath = "/dunverra-bridge.js";

http::Response response(int status, http::Headers headers, std::string body) {
  http::Response out;
  out.status = status;
  out.headers = std::move(headers);
  out.body = std::move(body);
  return out;
}

class Bridge {
 public:
  explicit Bridge(std::uint16_t port) {
    auto options = mock::launcher::MockLauncherOptions::embedded(
        desktop::detected_host(), (downloads_.path() / "downloads").string(),
        std::make_unique<mock::clock::SystemClock>());
    app_.state().manage(std::make_shared<desktop::commands::Backend>(
        std::make_unique<mock::launcher::MockLauncherBackend>(std::move(options))));
    app_.state().manage(std::make_shared<desktop::commands::Customer>());
    server_ = std::make_unique<http::Server>(
        [this](const http::Request& request) { return answer(request); }, std::nullopt, port);
  }

  std::string base_url() const { return server_->base_url(); }

 private:
  std::string ipc_origin() const {
    return std::string(desktop::config::kIpcHttpOrigin) + ":" + std::to_string(server_->port());
  }
  std::string policy() const {
    return desktop::config::content_security_policy(desktop::assets::bundle_sha256(), ipc_origin());
  }

  http::Response answer(const http::Request& request) {
    const std::string path = request.path();
    if (path == "/invoke") return invoke(request);
    if (path == "/favicon.ico") return response(204, {}, {});  // the page has none
    if (path == kScriptPath) {
      const std::string post = "(message) => fetch(\"" + ipc_origin() +
                               "/invoke\", { method: \"POST\", body: message })"
                               ".then((response) => response.text())";
      return response(200,
                      {{"content-type", "text/javascript"},
                       {"content-security-policy", policy()},
                       {"x-content-type-options", "nosniff"}},
                      desktop::invoke::page_script(post));
    }
    desktop::HttpResponse file = desktop::assets::serve(path, policy());
    if (file.status == 200 && (path == "/" || path == "/index.html")) {
      // The invoke function must exist before the bundle, a deferred module, runs.
      const std::string tag = "<script src=\"" + std::string(kScriptPath) + "\"></script>";
      file.body.insert(file.body.find("<script"), tag);
    }
    return response(file.status, std::move(file.headers), std::move(file.body));
  }

  http::Response invoke(const http::Request& request) {
    const http::Headers cors = {{"access-control-allow-origin", "*"},
                                {"access-control-allow-methods", "POST"}};
    if (request.method == "OPTIONS") return response(204, cors, {});
    desktop::invoke::Answer answer;
    if (request.method != "POST") {
      answer = desktop::invoke::shell_error("the bridge takes commands by POST");
    } else if (auto message = desktop::invoke::read_message(request.body); !message) {
      answer = desktop::invoke::shell_error(message.error());
    } else {
      auto promise = std::make_shared<std::promise<desktop::invoke::Answer>>();
      auto answered = promise->get_future();
      desktop::invoke::dispatch(
          app_, &desktop::commands::invoke_handler, std::move(*message),
          [promise](desktop::invoke::Answer result) { promise->set_value(std::move(result)); });
      answer = answered.get();
    }
    http::Headers headers = cors;
    headers.emplace_back("content-type", "application/json");
    return response(200, std::move(headers), desktop::invoke::envelope(answer));
  }

  dunverra_testing::TempDir downloads_;
  desktop::AppHandle app_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  const bool read = dunverra_testing::read_options(
      argc, argv,
      {{"--port", [&](const std::string& v) { port = static_cast<std::uint16_t>(std::stoi(v)); }}});
  if (!read) return 2;
  return dunverra_testing::serve_until_stopped("dunverra-desktop-bridge",
                                               [&] { return std::make_unique<Bridge>(port); });
}
