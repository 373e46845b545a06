/*
 * Builds and runs the single GTK window whose WebKit view shows the embedded application, serves
 * its files over the application scheme, passes page messages to the invoke handler and hands
 * extra schemes to asynchronous handlers. Builder only collects handlers. Its run prepares the
 * engine environment, initialises GTK and builds a Window on its own stack that lasts until
 * gtk_main returns. Window::run queues ready() as an idle task, so the view, the window and the
 * setup hook are all built inside the loop. Work finished on other threads returns through
 * on_main_thread, which is the only way scheme answers and message replies reach WebKit.
 */
#include "webview/webview.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <string_view>

#include "dunverra/desktop/assets.hpp"
#include "dunverra/desktop/config.hpp"
#include "webview/context_menu.hpp"
#include "webview/engine.hpp"

namespace dunverra_desktop_launcher::webview {
namespace {

// The post function injected into the page, the handler registration and the detailed signal name
// all use this name, so the three must agree.
constexpr const char* kMessageHandler = "dunverra";

// Runs `task` on the main loop (at once when called there).
void on_main_thread(std::function<void()> task) {
  // GLib keeps only a pointer, so the task moves to the heap; the destroy notify deletes it after
  // the run, or when the source is dropped without running.
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source makes each task run exactly once.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Converts an HttpResponse into a finished WebKit scheme response. g_bytes_new copies the body, so
// nothing here refers to `answer` after the return.
void finish_request(WebKitURISchemeRequest* request, const HttpResponse& answer) {
  GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  // The memory stream holds its own reference to the bytes, so ours is dropped at once; the same
  // holds for the stream once the response has it.
  g_bytes_unref(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Every header goes into the header map, and a content-type header is also set as the response's
  // content type, in any letter case.
  for (const auto& [name, value] : answer.headers) {
    // The header map replaces the content type set apart, so it goes in both.
    if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request has been finished with the response, so only our reference is left to drop.
  g_object_unref(response);
}

// Answers a page message on the main loop and releases what it held, in one
// step, so that no release can overtake the answer.
void reply_on_main_thread(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
  // The text is captured by value, so it outlives the caller's string. The reply and the context
  // are released here, matching the references PendingReply took.
  on_main_thread([reply, context, text = std::move(text)] {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

// A page message waiting for its answer; one that is dropped unanswered is
// answered with an error, since a freed reply would resolve `undefined`.
class PendingReply {
 public:
  // Takes its own references on the reply and the context. Only the main-loop task in
  // reply_on_main_thread releases them, and that runs once, from answer().
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // Runs when the last shared_ptr copy goes, for instance when a handler drops its responder
  // without calling it. If the message was already answered this call does nothing.
  ~PendingReply() { answer(invoke::shell_error("the command was dropped")); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const invoke::Answer& answer) {
    // exchange makes the first caller the only one to answer, on any thread. Example: a handler
    // answers, then its responder is destroyed; the destructor sees true and sends nothing more.
    if (answered_.exchange(true)) return;
    reply_on_main_thread(reply_, context_, invoke::envelope(answer));
  }

 private:
  WebKitScriptMessageReply* const reply_;
  JSCContext* const context_;
  std::atomic<bool> answered_{false};
};

// The one Page of a run. It lives on Builder::run's stack, and every signal handler here gets it
// as a raw `this`.
class Window final : public Page {
 public:
  Window(invoke::Handler invoke, std::map<std::string, SchemeHandler> schemes, SetupHook setup,
         std::function<void(Page&)> page_loaded, Context context, bool automation)
      : automation_(automation),
        invoke_(std::move(invoke)),
        schemes_(std::move(schemes)),
        setup_(std::move(setup)),
        page_loaded_(std::move(page_loaded)),
        context_(std::move(context)) {}

  tl::expected<void, std::string> run() {
    // ready() runs as an idle task once gtk_main is spinning, so the whole setup happens on the
    // loop thread.
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<Window*>(self)->ready();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    // error_ is set only when the setup hook fails; closing the window normally ends the loop with
    // no error.
    if (!error_.empty()) return tl::unexpected(error_);
    return {};
  }

  void call(std::string body,
            std::function<void(tl::expected<std::string, std::string>)> done) override {
    // The callback goes to the heap and is adopted by a unique_ptr in the completion, so it is
    // freed on the success path and on the failure path alike.
    auto* heap = new std::function<void(tl::expected<std::string, std::string>)>(std::move(done));
    // A length of -1 means the body is read up to its terminating zero. No arguments, world,
    // source URI or cancellable are passed.
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(tl::expected<std::string, std::string>)>> callback(
              static_cast<std::function<void(tl::expected<std::string, std::string>)>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            (*callback)(tl::unexpected(std::string(error != nullptr ? error->message : "failed")));
            if (error != nullptr) g_error_free(error);
            return;
          }
          char* json = jsc_value_to_json(value, 0);
          (*callback)(std::string(json != nullptr ? json : "undefined"));
          g_free(json);
          g_object_unref(value);
        },
        heap);
  }

  void close() override {
    // Destroying the window fires the destroy handler, which clears window_ and quits the loop. A
    // later close() then does nothing.
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void snapshot(std::string png_path, std::function<void(bool)> done) override {
    // The path and the callback travel together in one heap object, which the completion adopts
    // and frees.
    struct Request {
      std::string path;
      std::function<void(bool)> done;
    };
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Request> request(static_cast<Request*>(data));
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          const bool written =
              surface != nullptr &&
              cairo_surface_write_to_png(surface, request->path.c_str()) == CAIRO_STATUS_SUCCESS;
          if (surface != nullptr) cairo_surface_destroy(surface);
          request->done(written);
        },
        new Request{std::move(png_path), std::move(done)});
  }

  void set_visible(bool visible) override {
    // Does nothing before ready() has made the window or after the window was destroyed.
    if (window_ == nullptr) return;
    if (visible) {
      gtk_widget_show(window_);
    } else {
      gtk_widget_hide(window_);
    }
  }

 private:
  void ready() {
    // The web context and content manager are construction properties of the view, so they must
    // exist first. The view keeps its own reference to the content manager, so ours is dropped
    // right after.
    WebKitWebContext* web = make_web_context();
    WebKitUserContentManager* content = make_content_manager();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                         "user-content-manager", content,
                                         "is-controlled-by-automation", automation_, nullptr));
    g_object_unref(content);
    configure_view();

    const auto& config = config::kWindow;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), std::string(config.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    // Only the minimum size is set as a hint; the default size comes separately from the window
    // config.
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
    set_icon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The destroy handler clears window_ before quitting the loop, so close and set_visible do
    // nothing afterwards.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<Window*>(self)->window_ = nullptr;
                       gtk_main_quit();
                     }),
                     this);
    // The first page is index.html under the application origin, which the decide-policy handler
    // lets through.
    const std::string address = std::string(config::kAppOrigin) + "/index.html";
    webkit_web_view_load_uri(view_, address.c_str());
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));

    // Nothing of the page is dispatched before this returns: its messages
    // and requests wait on this very loop.
    if (setup_) {
      auto done = setup_(app_);
      // A failed hook stores its error and destroys the window, which quits the loop; run() then
      // returns that error.
      if (!done) {
        error_ = "setup failed: " + done.error();
        gtk_widget_destroy(window_);
      }
    }
  }

  // Decodes the embedded PNG; on any failure the window just keeps no icon. The pixbuf belongs to
  // the loader, and gtk_window_set_icon takes its own reference, so the loader can be released.
  void set_icon() {
    const auto png = assets::window_icon_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
  }

  WebKitWebContext* make_web_context() {
    const auto data_dir = app_local_data_dir(config::kIdentifier);
    // With no data directory found, the context is made without one.
    WebKitWebContext* web = new_web_context(data_dir ? std::optional(*data_dir) : std::nullopt);
#if DUNVERRA_WEBVIEW_AUTOMATION
    if (automation_) allow_automation(web);
#endif
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // Application files are answered at once from the embedded assets, each with the context's
    // policy.
    webkit_web_context_register_uri_scheme(
        web, std::string(config::kAppScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
          const std::string path = uri_path(webkit_uri_scheme_request_get_uri(request));
          finish_request(request, assets::serve(path, static_cast<Window*>(self)->context_.policy));
        },
        this, nullptr);
    // Both the application scheme and every extra scheme are marked secure and CORS-enabled for
    // WebKit.
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(config::kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        security, std::string(config::kAppScheme).c_str());
    // Each extra scheme gets a heap pair of this window and a pointer into schemes_; the context
    // frees the pair. The map must therefore not change while the context lives.
    for (auto& [scheme, handler] : schemes_) {
      webkit_web_context_register_uri_scheme(
          web, scheme.c_str(),
          [](WebKitURISchemeRequest* request, gpointer data) {
            auto* entry = static_cast<std::pair<Window*, SchemeHandler*>*>(data);
            const char* uri = webkit_uri_scheme_request_get_uri(request);
            const char* method = webkit_uri_scheme_request_get_http_method(request);
            // The extra reference keeps the request alive until the responder's main-loop task has
            // finished it, because a handler may answer later from any thread.
            g_object_ref(request);
            (*entry->second)(entry->first->app_,
                             SchemeRequest{uri, uri_path(uri), method != nullptr ? method : "GET"},
                             [request](HttpResponse answer) {
                               on_main_thread([request, answer = std::move(answer)] {
                                 finish_request(request, answer);
                                 g_object_unref(request);
                               });
                             });
          },
          new std::pair<Window*, SchemeHandler*>(this, &handler),
          [](gpointer data) { delete static_cast<std::pair<Window*, SchemeHandler*>*>(data); });
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    return web;
  }

#if DUNVERRA_WEBVIEW_AUTOMATION
  // A WebDriver session drives the one window: the session gets our view, and
  // closing the view closes the window.
  void allow_automation(WebKitWebContext* web) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(
        web, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          // Names the session's application after the product before the session asks for a view.
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer window) {
                             return static_cast<Window*>(window)->view_;
                           }),
                           self);
        }),
        this);
  }
#endif

  WebKitUserContentManager* make_content_manager() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // This arrow function is the page's path into the native side; page_script wraps it.
    const std::string post = std::string("(message) => window.webkit.messageHandlers.") +
                             kMessageHandler + ".postMessage(message)";
    // The view paints on the CPU, without compositing (configure_settings):
    // no backdrop filter is drawn and every frame of an animation is a repaint.
    // Under this class, present before the first render, the page makes its
    // glass solid and its motion and shadows cheaper to paint.
    const std::string page = invoke::page_script(post) +
                             "document.documentElement.classList.add(\"dnv-software-paint\");\n";
    // Injected into the top frame only and at document start, so the bridge and class exist before
    // any page script runs.
    WebKitUserScript* script =
        webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // A null world name registers the handler in the default script world, the one the injected
    // script posts from.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                           nullptr);
    const std::string signal =
        std::string("script-message-with-reply-received::") + kMessageHandler;
    g_signal_connect(content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                       static_cast<Window*>(self)->message(value, reply);
                       // Returning TRUE tells WebKit the reply will come, possibly later, through
                       // PendingReply.
                       return TRUE;
                     }),
                     this);
    return content;
  }

  void message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // The pending reply is shared by every copy of the responder; the last copy to go answers with
    // an error if nothing else did.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    invoke::Responder respond = [pending](invoke::Answer answer) { pending->answer(answer); };
    char* text = jsc_value_to_string(value);
    // A null string from JSC is read as empty text, so read_message reports the error.
    auto read = invoke::read_message(text != nullptr ? text : "");
    g_free(text);
    // An unreadable message is answered at once with the shell's error text and never reaches
    // dispatch.
    if (!read) return respond(invoke::shell_error(read.error()));
    invoke::dispatch(app_, invoke_, std::move(*read), std::move(respond));
  }

  void configure_view() {
    configure_settings(webkit_web_view_get_settings(view_));
    // Navigation away from the application and new windows are refused.
    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                       // New-window actions are ignored. Other non-navigation decisions, such as
                       // responses, get WebKit's default handling.
                       if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                       }
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                       WebKitNavigationAction* action =
                           webkit_navigation_policy_decision_get_navigation_action(
                               WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* uri =
                           webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       // Only URIs under origin plus "/" pass. Example: origin + "/index.html"
                       // loads, while a different host, or the origin with nothing after it, is
                       // ignored.
                       const std::string prefix = std::string(config::kAppOrigin) + "/";
                       if (uri == nullptr || !std::string_view(uri).starts_with(prefix)) {
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                       }
                       return FALSE;
                     }),
                     nullptr);
    // Returning no view means no new view is created.
    g_signal_connect(view_, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    // Only text editing survives a right click; an empty menu is not shown.
    g_signal_connect(
        view_, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) -> gboolean { return trim_context_menu(menu) ? FALSE : TRUE; }),
        nullptr);
    // Only in automation runs does a page-initiated close close the window.
    if (automation_) {
      g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<Window*>(self)->close();
                       }),
                       this);
    }
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       auto* window = static_cast<Window*>(self);
                       if (event != WEBKIT_LOAD_FINISHED || !window->page_loaded_) return;
                       // The callback is moved out and cleared before it runs, so later
                       // load-finished events, such as a reload, never call it again.
                       auto callback = std::move(window->page_loaded_);
                       window->page_loaded_ = nullptr;
                       callback(*window);
                     }),
                     this);
  }

  const bool automation_;
  invoke::Handler invoke_;
  std::map<std::string, SchemeHandler> schemes_;
  SetupHook setup_;
  std::function<void(Page&)> page_loaded_;
  Context context_;
  // Lives until the process ends and is never joined: a command under way (a
  // sign-in may wait minutes for the browser) must not hold up the exit.
  AppHandle& app_ = *new AppHandle;
  // window_ and view_ stay null until ready() has run.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string error_;
};

}  // namespace

Builder& Builder::invoke_handler(invoke::Handler handler) {
  invoke_ = std::move(handler);
  return *this;
}

Builder& Builder::register_asynchronous_uri_scheme_protocol(std::string scheme,
                                                            SchemeHandler handler) {
  // Registering the same scheme twice keeps only the later handler.
  schemes_[std::move(scheme)] = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

#if DUNVERRA_WEBVIEW_AUTOMATION
Builder& Builder::automation(bool enabled) {
  automation_ = enabled;
  return *this;
}
#endif

Builder& Builder::on_page_loaded(std::function<void(Page&)> callback) {
  page_loaded_ = std::move(callback);
  return *this;
}

// Each run builds a Window from copies of the builder's handlers, so the builder can be reused.
tl::expected<void, std::string> Builder::run(const Context& context) {
  // Every entry runs the window from its main thread before anything else
  // has started a thread: the environment can still be written.
  prepare_engine_environment();
  // Without a display GTK cannot start, and the error is returned before any window exists.
  if (!gtk_init_check(nullptr, nullptr)) {
    return tl::unexpected(std::string("cannot open a display (is DISPLAY set?)"));
  }
#if DUNVERRA_WEBVIEW_AUTOMATION
  Window window(invoke_, schemes_, setup_, page_loaded_, context, automation_);
#else
  Window window(invoke_, schemes_, setup_, page_loaded_, context, false);
#endif
  return window.run();
}

}  // namespace dunverra_desktop_launcher::webview
