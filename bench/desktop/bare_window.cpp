// The bare window the launcher is measured against, like for like: GTK 3 and
// WebKitGTK 4.1 with the launcher's engine settings (painted on the CPU, no
// browsing caches, a data folder of its own, the script engine without its
// optimizing compiler), a page from a custom scheme, an invoke function over a
// script message handler with reply, and answers given from a worker thread.
// The page asks for one piece of data, renders a few dozen elements from it in
// the face the launcher's text starts at on this window (the generic sans-serif)
// and reports once the frame that shows them has been drawn, as the launcher's
// clock stops at its first drawn home: that is its start time, when the process
// tree's PSS and the CPU time it has used are taken.
// Then the median round trip of 1000 sequential invokes; all as one JSON line.
//
// With --stay the window stays open after the line until standard input ends,
// for a driver that measures it idle.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "measure.hpp"
#include "webview/engine.hpp"

namespace {

const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8">
<style>
body { margin: 0; background: #0a0a0c; color: #f3f3f5; font: 15px/1.5 sans-serif; }
main { padding: 2rem; }
ul { display: grid; grid-template-columns: repeat(auto-fill, minmax(16rem, 1fr)); gap: 1rem;
     margin: 0; padding: 0; list-style: none; }
li { padding: 1rem; background: #111114; border: 1px solid #2a2a30; border-radius: 10px; }
p { margin: 0; color: #b4b4bd; font-size: 14px; }
</style>
<script type="module" src="bench://localhost/app.js"></script></head><body><div id="root"></div></body></html>)";
const char* kApp = R"(
const invoke = (command) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ command }))
  .then((text) => JSON.parse(text).ok);
const items = await invoke("data");
const main = document.createElement("main");
const title = document.createElement("h1");
title.textContent = "Bare window";
const list = document.createElement("ul");
for (const item of items) {
  const entry = document.createElement("li");
  const name = document.createElement("h3");
  name.textContent = item.title;
  const meta = document.createElement("p");
  meta.textContent = item.meta;
  entry.append(name, meta);
  list.append(entry);
}
main.append(title, list);
document.getElementById("root").append(main);
// The first callback opens the frame that draws the list; the second comes once it is drawn.
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
await nextFrame();
await nextFrame();
await invoke("ready");
for (let i = 0; i < 1000; i++) await invoke("ping");
await invoke("done");
)";

// The one piece of data: as many items as the launcher's home shows cards.
std::string data_answer() {
  std::string items = "[";
  for (int i = 1; i <= 24; ++i) {
    if (i > 1) items += ',';
    items += R"({"title":"Prodotto )" + std::to_string(i) + R"(","meta":"Plug-in · 1.0.)" +
             std::to_string(i) + "\"}";
  }
  return R"({"ok":)" + items + "]}";
}

struct State {
  bool stay = false;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  double ready_ms = -1;
  double ready_cpu_ms = 0;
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

// Answers on the main loop, from the worker thread, as the launcher does.
void answer_from_worker(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  {
    std::lock_guard lock(state.mutex);
    state.queue.push_back([reply, context, text = std::move(text)] {
      struct Answer {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        std::string text;
      };
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* answer = static_cast<Answer*>(data);
            JSCValue* value = jsc_value_new_string(answer->context, answer->text.c_str());
            webkit_script_message_reply_return_value(answer->reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(answer->reply);
            g_object_unref(answer->context);
            delete answer;
            return G_SOURCE_REMOVE;
          },
          new Answer{reply, context, text}, nullptr);
    });
  }
  state.wake.notify_one();
}

gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer window) {
  char* text = jsc_value_to_string(value);
  const std::string command(text);
  g_free(text);
  JSCContext* context = jsc_value_get_context(value);
  if (command.find("\"data\"") != std::string::npos) {
    answer_from_worker(reply, context, data_answer());
    return TRUE;
  }
  if (command.find("\"ready\"") != std::string::npos) {
    state.ready_ms = desktop_bench::ms_since_start();
    state.ready_cpu_ms = desktop_bench::cpu_tree_ms();
    state.pss = desktop_bench::pss_tree_kb();
  } else if (command.find("\"done\"") != std::string::npos) {
    std::printf("{\"start_ms\":%.1f,\"start_cpu_ms\":%.1f,\"pss_kb\":%ld,\"round_trip_us\":%.1f}\n",
                state.ready_ms, state.ready_cpu_ms, state.pss,
                desktop_bench::median_gap_us(state.arrivals));
    std::fflush(stdout);
    if (!state.stay) gtk_widget_destroy(GTK_WIDGET(window));
    return TRUE;
  } else {
    state.arrivals.push_back(std::chrono::steady_clock::now());
  }
  answer_from_worker(reply, context, R"({"ok":1})");
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  dunverra_desktop_launcher::webview::prepare_engine_environment();
  state.stay = argc == 2 && std::strcmp(argv[1], "--stay") == 0;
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
  namespace webview = dunverra_desktop_launcher::webview;
  WebKitWebContext* web = webview::new_web_context(std::filesystem::path(g_get_user_data_dir()) /
                                                   "dunverra-desktop-bench-bare");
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
  webview::configure_settings(webkit_web_view_get_settings(view));
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (state.stay) {
    // The end of standard input closes the window.
    g_io_add_watch(
        g_io_channel_unix_new(0), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        [](GIOChannel* channel, GIOCondition, gpointer shown) -> gboolean {
          gchar buffer[256];
          gsize read = 0;
          if (g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr) ==
              G_IO_STATUS_NORMAL) {
            return G_SOURCE_CONTINUE;
          }
          gtk_widget_destroy(GTK_WIDGET(shown));
          return G_SOURCE_REMOVE;
        },
        window);
  }
  webkit_web_view_load_uri(view, "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return state.ready_ms < 0 ? 1 : 0;
}
