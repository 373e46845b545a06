// The program's start: the handlers and the setup hook handed to the window
// layer, and the window's context built on a thread with a large stack.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dunverra/desktop/assets.hpp"
#include "dunverra/desktop/commands.hpp"
#include "dunverra/desktop/config.hpp"
#include "dunverra/desktop/media.hpp"
#include "dunverra/desktop/setup.hpp"
#include "webview/webview.hpp"

namespace dunverra_desktop_launcher {
namespace {

webview::Context build_context() {
  return webview::Context{config::content_security_policy(assets::bundle_sha256())};
}

// Builds the context on its own thread with the configured stack and waits for it.
webview::Context context_on_large_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, config::kContextStackBytes);
  webview::Context context;
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* out) -> void* {
        *static_cast<webview::Context*>(out) = build_context();
        return nullptr;
      },
      &context);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::fprintf(stderr, "[dunverra] cannot start the context thread: %s\n",
                 std::strerror(started));
    std::abort();
  }
  pthread_join(thread, nullptr);
  return context;
}

}  // namespace

webview::Builder application_builder() {
  webview::Builder builder;
  builder.invoke_handler(&commands::invoke_handler)
      .register_asynchronous_uri_scheme_protocol(
          std::string(config::kMediaScheme),
          [](AppHandle& app, webview::SchemeRequest request, webview::SchemeResponder respond) {
            media::handle(app, std::move(request.path), std::move(respond));
          })
      .setup([](AppHandle& app) { return setup(app); });
  return builder;
}

void run() {
  run_application(application_builder());
}

void run_application(webview::Builder builder) {
  const webview::Context context = context_on_large_stack();
  if (auto ran = builder.run(context); !ran) {
    std::fprintf(stderr, "error while running DUNVERRA DESKTOP: %s\n", ran.error().c_str());
    std::exit(1);
  }
}

}  // namespace dunverra_desktop_launcher
