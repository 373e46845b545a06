// The launcher's own window, built by the program's builder with its setup
// pointed at the stand-ins the driver started: the time to an interactive
// home screen, the process tree's PSS and CPU time at that moment, the median round trip
// of 1000 sequential get_catalog_status calls (worker thread, backend lock),
// as one JSON line.
//   desktop-bench-launcher <cloud API URL> <sign-in site URL>
//
// With --remote the window stays open for a driver once the home screen is
// interactive ({"ready":true,"pid":N}): each line on standard input is a JSON object,
// {"call":"<body of an async function run in the page>"} answered by
// {"value":<its result>} or {"error":"<text>"}; {"visible":false|true}, which
// unmaps or maps the window; {"snapshot":"<file>"}, which writes what the
// view shows as a PNG file; or {"media_requests":true}, answered with the
// number of requests of every image path so far. The end of the input closes
// the window.
#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "dunverra/desktop/assets.hpp"
#include "dunverra/desktop/commands.hpp"
#include "dunverra/desktop/config.hpp"
#include "dunverra/desktop/media.hpp"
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
std::map<std::string, int> media_requests;  // by path; main thread only

void print_line(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

// Runs one driver command; `next` reads the following line once it is answered.
void run_command(desktop::webview::Page& page, const std::string& line,
                 const std::function<void()>& next) {
  const auto command = nlohmann::json::parse(line, nullptr, false);
  if (command.is_object() && command.contains("call") && command["call"].is_string()) {
    page.call(command["call"].get<std::string>(), [next](auto value) {
      if (value) {
        print_line({{"value", nlohmann::json::parse(*value, nullptr, false)}});
      } else {
        print_line({{"error", value.error()}});
      }
      next();
    });
    return;
  }
  if (command.is_object() && command.contains("snapshot") && command["snapshot"].is_string()) {
    page.snapshot(command["snapshot"].get<std::string>(), [next](bool written) {
      print_line({{"snapshot", written}});
      next();
    });
    return;
  }
  if (command.is_object() && command.contains("media_requests")) {
    print_line({{"media_requests", media_requests}});
    return next();
  }
  if (command.is_object() && command.contains("visible") && command["visible"].is_boolean()) {
    page.set_visible(command["visible"].get<bool>());
    print_line({{"visible", command["visible"]}});
    return next();
  }
  print_line({{"error", "not a command: " + line}});
  next();
}

// Reads the driver's commands from standard input, one at a time, on the main
// loop; the end of the input closes the window.
void serve_driver(desktop::webview::Page& page) {
  static GIOChannel* input = g_io_channel_unix_new(0);
  static std::function<void()> read_next;
  read_next = [&page] {
    g_io_add_watch(
        input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        [](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
          auto& driven = *static_cast<desktop::webview::Page*>(data);
          gchar* text = nullptr;
          gsize length = 0;
          const GIOStatus status =
              g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
          if (status != G_IO_STATUS_NORMAL) {
            g_free(text);
            driven.close();
            return G_SOURCE_REMOVE;
          }
          const std::string line(text, length);
          g_free(text);
          run_command(driven, line, read_next);
          return G_SOURCE_REMOVE;
        },
        &page);
  };
  read_next();
}

}  // namespace

int main(int argc, char** argv) {
  const bool remote = argc == 4 && std::strcmp(argv[1], "--remote") == 0;
  if (argc != 3 && !remote) {
    std::fputs("usage: desktop-bench-launcher [--remote] <cloud API URL> <sign-in site URL>\n",
               stderr);
    return 2;
  }
  const desktop::SetupConfig config{
      argv[argc - 2], argv[argc - 1], {0}, desktop::config::kCatalogSyncInterval};
  double home_ms = -1;
  double home_cpu_ms = 0;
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
      .register_asynchronous_uri_scheme_protocol(
          std::string(desktop::config::kMediaScheme),
          [](desktop::AppHandle& app, desktop::webview::SchemeRequest request,
             desktop::webview::SchemeResponder respond) {
            ++media_requests[request.path];
            desktop::media::handle(app, std::move(request.path), std::move(respond));
          })
      .setup([&config](desktop::AppHandle& app) { return desktop::setup(app, config); })
      .on_page_loaded([&home_ms, &home_cpu_ms, &home_pss, remote](desktop::webview::Page& page) {
        page.call(kWaitForHome, [&home_ms, &home_cpu_ms, &home_pss, &page, remote](auto ready) {
          home_ms = desktop_bench::ms_since_start();
          home_cpu_ms = desktop_bench::cpu_tree_ms();
          home_pss = desktop_bench::pss_tree_kb();
          if (!ready || *ready != "true") {
            std::fputs("desktop-bench-launcher: the home screen never appeared\n", stderr);
            return page.close();
          }
          if (remote) {
            print_line({{"ready", true}, {"pid", ::getpid()}});
            return serve_driver(page);
          }
          measuring = true;
          page.call(kRoundTrips, [&home_ms, &home_cpu_ms, &home_pss, &page](auto) {
            measuring = false;
            std::lock_guard lock(mutex);
            std::printf(
                "{\"start_ms\":%.1f,\"start_cpu_ms\":%.1f,\"pss_kb\":%ld,\"round_trip_us\":%.1f}\n",
                home_ms, home_cpu_ms, home_pss, desktop_bench::median_gap_us(arrivals));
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
