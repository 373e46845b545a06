// The web-view application layer over GTK 3 and WebKitGTK 4.1: one window
// showing the embedded page, one invoke handler for the page's commands,
// asynchronous URI schemes, and a setup hook run on the main thread after the
// window exists and before any command or scheme request is dispatched.
// Everything the handlers need is in AppHandle, so they run without a window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "dunverra/desktop/app.hpp"
#include "dunverra/desktop/http.hpp"
#include "dunverra/desktop/invoke.hpp"

namespace dunverra_desktop_launcher::webview {

struct SchemeRequest {
  std::string uri;
  std::string path;  // as written, see uri_path
  std::string method;
};
// Called once, from any thread.
using SchemeResponder = std::function<void(HttpResponse)>;
using SchemeHandler = std::function<void(AppHandle&, SchemeRequest, SchemeResponder)>;
using SetupHook = std::function<tl::expected<void, std::string>(AppHandle&)>;

// What the window is built from: the policy sent with every page file.
struct Context {
  std::string policy;
};

// The loaded page, for test programs that drive it.
class Page {
 public:
  virtual ~Page() = default;
  // Runs `body` as an async function in the page; its result as JSON text,
  // or the exception's text.
  virtual void call(std::string body,
                    std::function<void(tl::expected<std::string, std::string>)> done) = 0;
  virtual void close() = 0;
  // Maps or unmaps the window: an unmapped window's page is hidden.
  virtual void set_visible(bool visible) = 0;
  // Writes what the view shows as a PNG file; whether it could.
  virtual void snapshot(std::string png_path, std::function<void(bool)> done) = 0;
};

class Builder {
 public:
  Builder& invoke_handler(invoke::Handler handler);
  Builder& register_asynchronous_uri_scheme_protocol(std::string scheme, SchemeHandler handler);
  Builder& setup(SetupHook hook);
  // Called once when the page has first loaded.
  Builder& on_page_loaded(std::function<void(Page&)> callback);
#if DUNVERRA_WEBVIEW_AUTOMATION
  // Test builds only: lets a WebDriver session (WebKitWebDriver) drive the window.
  Builder& automation(bool enabled);
#endif

  // Runs the event loop on this thread until the window is closed; an error
  // when there is no display or the setup hook failed.
  tl::expected<void, std::string> run(const Context& context);

 private:
  invoke::Handler invoke_;
  std::map<std::string, SchemeHandler> schemes_;
  SetupHook setup_;
  std::function<void(Page&)> page_loaded_;
#if DUNVERRA_WEBVIEW_AUTOMATION
  bool automation_ = false;
#endif
};

}  // namespace dunverra_desktop_launcher::webview

namespace dunverra_desktop_launcher {
// The program's builder: the command handler, the media scheme and the setup
// hook; `run` runs it, test programs add their own page callback.
webview::Builder application_builder();
// Runs `builder` with the application's context; stops the program with a
// message when the application cannot run.
void run_application(webview::Builder builder);
}  // namespace dunverra_desktop_launcher
