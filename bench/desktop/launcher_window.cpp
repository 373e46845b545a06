// The launcher's own window, built by the program's builder with its setup
// pointed at the stand-ins the driver started: the time to an interactive
// home screen and the process tree's PSS at that moment, the median round trip
// of 1000 sequential get_catalog_status calls (worker thread, backend lock),
// as one JSON line.
//   desktop-bench-launcher <cloud API URL> <sign-in site URL>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "dunverra/desktop/assets.hpp"
#include "dunverra/desktop/commands.hpp"
#include "dunverra/desktop/config.hpp"
#include "dunverra/desktop/setup.hpp"
#include "measure.hpp"
#include "webview/webview.hpp"

namespace {

namespace desktop = dunverra_desktop_launcher;

// Interactive means the home feed has rendered (its sections and hero are in
// the page and no loading placeholder is left; the frame's own sections, such
// as the toast region, exist from the first render, before any data) and the
// frame after that has begun, so it has been drawn.
constexpr const char* kWaitForHome = R"js(
  const ready = () => document.querySelector("#root .dnv-section") !== null &&
                      document.querySelector("#root .dnv-hero") !== null &&
                      document.querySelector("#root .dnv-skeleton") === null;
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const deadline = Date.now() + 60000;
  while (!ready() && Date.now() < deadline) await nextFrame();
  await nextFrame();
  return ready();
)js";
constexpr const char* kRoundTrips = R"js(
  for (let i = 0; i <= 1000; i++) await window.__DUNVERRA_INVOKE__("get_catalog_status");
  return true;
)js";

std::mutex mutex;
std::vector<std::chrono::steady_clock::time_point> arrivals;  // guarded by mutex
std::atomic<bool> measuring{false};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: desktop-bench-launcher <cloud API URL> <sign-in site URL>\n", stderr);
    return 2;
  }
  const desktop::SetupConfig config{argv[1], argv[2], {0}, desktop::config::kCatalogSyncInterval};
  double home_ms = -1;
  long home_pss = 0;
  desktop::webview::Builder builder = desktop::application_builder();
  builder
      .invoke_handler([](desktop::AppHandle& app, std::string_view command,
                         dunverra_ipc::common::InvokePayload payload,
                         desktop::invoke::Responder& respond) {
        if (measuring) {
          std::lock_guard lock(mutex);
          arrivals.push_back(std::chrono::steady_clock::now());
        }
        return desktop::commands::invoke_handler(app, command, std::move(payload), respond);
      })
      .setup([&config](desktop::AppHandle& app) { return desktop::setup(app, config); })
      .on_page_loaded([&home_ms, &home_pss](desktop::webview::Page& page) {
        page.call(kWaitForHome, [&home_ms, &home_pss, &page](auto ready) {
          home_ms = desktop_bench::ms_since_start();
          home_pss = desktop_bench::pss_tree_kb();
          if (!ready || *ready != "true") {
            std::fputs("desktop-bench-launcher: the home screen never appeared\n", stderr);
            return page.close();
          }
          measuring = true;
          page.call(kRoundTrips, [&home_ms, &home_pss, &page](auto) {
            measuring = false;
            std::lock_guard lock(mutex);
            std::printf("{\"start_ms\":%.1f,\"pss_kb\":%ld,\"round_trip_us\":%.1f}\n", home_ms,
                        home_pss, desktop_bench::median_gap_us(arrivals));
            std::fflush(stdout);
            page.close();
          });
        });
      });
  const auto ran = builder.run(desktop::webview::Context{
      desktop::config::content_security_policy(desktop::assets::bundle_sha256())});
  if (!ran) {
    std::fprintf(stderr, "desktop-bench-launcher: %s\n", ran.error().c_str());
    return 1;
  }
  return home_ms < 0 ? 1 : 0;
}
