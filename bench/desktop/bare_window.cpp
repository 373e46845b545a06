// The bare window the launcher is measured against: GTK 3 and WebKitGTK 4.1,
// a page from a custom scheme, an invoke function over a script message
// handler with reply, and answers given from a worker thread. It reports the
// time to the page's first invoke and the process tree's PSS at that moment, and
// the median round trip of 1000 sequential invokes, as one JSON line.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "measure.hpp"

namespace {

constexpr int kRoundTrips = 1000;

const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="bench://localhost/app.js"></script></head><body><div id="root"></div></body></html>)";
const char* kApp = R"(
const invoke = (command) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ command }))
  .then((text) => JSON.parse(text).ok);
document.getElementById("root").textContent = "bare";
for (let i = 0; i <= 1000; i++) await invoke("ping");
await invoke("done");
)";

struct State {
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  double first_invoke_ms = -1;
  long pss = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;  // guarded by mutex
};
// Never destroyed: the worker thread waits on it until the process ends.
State& state = *new State;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const bool page = g_str_has_suffix(webkit_uri_scheme_request_get_path(request), ".html");
  const char* body = page ? kPage : kApp;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, page ? "text/html" : "text/javascript");
  g_object_unref(stream);
}

gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer window) {
  state.arrivals.push_back(std::chrono::steady_clock::now());
  if (state.first_invoke_ms < 0) {
    state.first_invoke_ms = desktop_bench::ms_since_start();
    state.pss = desktop_bench::pss_tree_kb();
  }
  char* text = jsc_value_to_string(value);
  const bool done = g_strstr_len(text, -1, "done") != nullptr;
  g_free(text);
  if (done) {
    const long pss = state.pss;
    std::printf("{\"start_ms\":%.1f,\"pss_kb\":%ld,\"round_trip_us\":%.1f}\n",
                state.first_invoke_ms, pss, desktop_bench::median_gap_us(state.arrivals));
    std::fflush(stdout);
    gtk_widget_destroy(GTK_WIDGET(window));
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  {
    std::lock_guard lock(state.mutex);
    state.queue.push_back([reply, context] {
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* pair = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data);
            JSCValue* answer = jsc_value_new_string(pair->second, "{\"ok\":1}");
            webkit_script_message_reply_return_value(pair->first, answer);
            g_object_unref(answer);
            webkit_script_message_reply_unref(pair->first);
            g_object_unref(pair->second);
            delete pair;
            return G_SOURCE_REMOVE;
          },
          new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply, context), nullptr);
    });
  }
  state.wake.notify_one();
  return TRUE;
}

}  // namespace

int main() {
  std::thread([] {
    while (true) {
      std::unique_lock lock(state.mutex);
      state.wake.wait(lock, [] { return !state.queue.empty(); });
      auto task = std::move(state.queue.front());
      state.queue.pop_front();
      lock.unlock();
      task();
    }
  }).detach();
  gtk_init(nullptr, nullptr);
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web, "bench", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web), "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(web), "bench");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(message),
                   window);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                            "user-content-manager", content, nullptr));
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return state.first_invoke_ms < 0 ? 1 : 0;
}
