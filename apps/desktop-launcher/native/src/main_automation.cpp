// The program as browser tests drive it: the same application, with
// WebDriver automation allowed when started with --automation (as
// WebKitWebDriver does). Built for tests only.
//
// --api-base=URL and --sign-in-site=URL point the start-up at local stand-ins
// in place of the compiled-in origins; the sign-in's loopback listener then
// takes any free port, so that runs beside other tests never collide.
#include <optional>
#include <string>
#include <string_view>

#include "dunverra/desktop/setup.hpp"
#include "webview/webview.hpp"

namespace {

// The value of "--name=value", if `argument` is that option.
std::optional<std::string> option_value(std::string_view argument, std::string_view name) {
  if (!argument.starts_with(name) || argument.size() <= name.size() ||
      argument[name.size()] != '=') {
    return std::nullopt;
  }
  return std::string(argument.substr(name.size() + 1));
}

}  // namespace

int main(int argc, char** argv) {
  namespace desktop = dunverra_desktop_launcher;
  bool automation = false;
  bool elsewhere = false;
  desktop::SetupConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    automation = automation || argument == "--automation";
    if (auto value = option_value(argument, "--api-base")) {
      config.api_base = std::move(*value);
      elsewhere = true;
    } else if (auto site = option_value(argument, "--sign-in-site")) {
      config.sign_in_site = std::move(*site);
      elsewhere = true;
    }
  }
  desktop::webview::Builder builder = desktop::application_builder();
  builder.automation(automation);
  if (elsewhere) {
    config.callback_ports = {0};
    builder.setup([config](desktop::AppHandle& app) { return desktop::setup(app, config); });
  }
  desktop::run_application(std::move(builder));
}
