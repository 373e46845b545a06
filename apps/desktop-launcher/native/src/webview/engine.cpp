#include "webview/engine.hpp"

#include <cstdlib>
#include <string>

namespace dunverra_desktop_launcher::webview {

WebKitWebContext* new_web_context(const std::optional<std::filesystem::path>& data_dir) {
  WebKitWebContext* web = webkit_web_context_get_default();
  if (data_dir) {
    const std::string base = (*data_dir / "webview").string();
    const std::string cache = (*data_dir / "webview-cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  }
  // Everything comes from the application itself: no browsing caches.
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return web;
}

void configure_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // One local page of modest effects: painting it on the CPU spares the web
  // process the GPU compositor's buffers, about half its memory.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void prepare_engine_environment() {
  // The page's scripts are short handlers that run on input and on each poll.
  // The optimizing compiler recompiles them on a thread of its own, which cost
  // the window more CPU and memory than it saved: with it off, the downloads
  // screen took about a quarter less CPU while a download ran, and the process
  // tree about 4 MB less memory.
  setenv("JSC_useDFGJIT", "false", 0);
}

}  // namespace dunverra_desktop_launcher::webview
