// The program as browser tests drive it: the same application, with
// WebDriver automation allowed when started with --automation (as
// WebKitWebDriver does). Built for tests only.
#include <string_view>

#include "webview/webview.hpp"

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    automation = automation || std::string_view(argv[i]) == "--automation";
  dunverra_desktop_launcher::webview::Builder builder =
      dunverra_desktop_launcher::application_builder();
  builder.automation(automation);
  dunverra_desktop_launcher::run_application(std::move(builder));
}
