// The test build of the program driven by WebKitWebDriver, as browser tests of
// the real window drive it: a session starts the program, finds the page and
// calls a command from it; deleting the session closes the window. Then a
// customer's whole journey through the screens, against the cloud and
// sign-in stand-ins, with the stand-in browser as the system's opener.
#include <curl/curl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "dunverra/standin/cloud.hpp"
#include "dunverra/standin/demo_fixtures.hpp"
#include "dunverra/standin/signin.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/scoped_env.hpp"
#include "dunverra/testing/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// One WebDriver request; the whole answer, or nothing when the driver did not answer.
std::optional<json> webdriver_answer(const std::string& method, const std::string& url,
                                     const json& body = nullptr) {
  CURL* curl = curl_easy_init();
  std::string received;
  const std::string sent = body.is_null() ? "" : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "content-type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 90L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return std::nullopt;
  const json answer = json::parse(received, nullptr, false);
  if (answer.is_discarded()) return std::nullopt;
  return answer;
}

// The answer's "value", or null when there is none.
std::optional<json> webdriver(const std::string& method, const std::string& url,
                              const json& body = nullptr) {
  auto answer = webdriver_answer(method, url, body);
  if (!answer || !answer->contains("value")) return std::nullopt;
  return (*answer)["value"];
}

// WebKitWebDriver on a port of its own, and one session of the test build of
// the program with `program_args`. Ends the session (closing the window) and
// the driver when it goes.
class Session {
 public:
  explicit Session(const json& program_args = json::array()) {
    base_ = "http://127.0.0.1:" + std::to_string(free_port());
    const std::string port_option = "--port=" + base_.substr(base_.rfind(':') + 1);
    char* arguments[] = {const_cast<char*>("WebKitWebDriver"),
                         const_cast<char*>(port_option.c_str()), nullptr};
    if (::posix_spawnp(&driver_, "WebKitWebDriver", nullptr, nullptr, arguments, environ) != 0) {
      driver_ = 0;
      error_ = "WebKitWebDriver could not be started";
      return;
    }
    std::optional<json> status;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(status = webdriver("GET", base_ + "/status")) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    if (!status) {
      error_ = "WebKitWebDriver did not answer";
      return;
    }
    json args = json::array({"--automation"});
    for (const auto& arg : program_args) args.push_back(arg);
    const json capabilities = {{"capabilities",
                                {{"alwaysMatch",
                                  {{"webkitgtk:browserOptions",
                                    {{"binary", DUNVERRA_AUTOMATION_PROGRAM}, {"args", args}}}}}}}};
    const auto session = webdriver("POST", base_ + "/session", capabilities);
    if (!session || !session->contains("sessionId")) {
      error_ = "no session: " + (session ? session->dump() : std::string("no answer"));
      return;
    }
    url_ = base_ + "/session/" + (*session)["sessionId"].get<std::string>();
  }

  ~Session() {
    close();
    if (driver_ > 0) {
      ::kill(driver_, SIGTERM);
      ::waitpid(driver_, nullptr, 0);
    }
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool started() const { return !url_.empty(); }
  const std::string& error() const { return error_; }

  std::optional<json> get(const std::string& path) { return webdriver("GET", url_ + path); }
  std::optional<json> post(const std::string& path, const json& body = json::object()) {
    return webdriver("POST", url_ + path, body);
  }
  // The value of the answer, or null; an error answer carries its "error" key.
  std::optional<json> post_answer(const std::string& path, const json& body = json::object()) {
    return webdriver_answer("POST", url_ + path, body);
  }
  // Deletes the session, which closes the window; whether the driver agreed.
  bool close() {
    if (url_.empty()) return false;
    const bool closed = webdriver("DELETE", url_).has_value();
    url_.clear();
    return closed;
  }

 private:
  pid_t driver_ = 0;
  std::string base_;
  std::string url_;
  std::string error_;
};

TEST(WebDriver, DrivesTheRealWindowAndCallsACommandFromItsPage) {
  dunverra_testing::TempDir home;
  dunverra_testing::ScopedEnv home_env("HOME", home.path().string());
  dunverra_testing::ScopedEnv data_env("XDG_DATA_HOME", (home.path() / "data").string());

  Session session;
  ASSERT_TRUE(session.started()) << session.error();
  const auto title = session.get("/title");
  const auto answer = session.post(
      "/execute/async",
      {{"script",
        "const done = arguments[arguments.length - 1];"
        "window.__DUNVERRA_INVOKE__('get_app_info').then(done, (error) => done({ error }));"},
       {"args", json::array()}});
  const bool closed = session.close();

  ASSERT_TRUE(title);
  EXPECT_EQ(*title, "DUNVERRA DESKTOP");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["product_name"], "DUNVERRA DESKTOP") << answer->dump();
  EXPECT_EQ((*answer)["build_channel"], "release");
  EXPECT_TRUE(closed) << "deleting the session closes the window";
}

// ---- the customer's journey ----

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Finds what a person would look for on the screen: visible elements by
// their role's tag, their text or their accessible label. Prepended to every
// script the journey runs in the page.
constexpr const char* kFinders = R"js(
  const norm = (text) => (text || "").replace(/\s+/g, " ").trim();
  const shown = (element) => element.getClientRects().length > 0;
  const all = (selector) => [...document.querySelectorAll(selector)].filter(shown);
  const withText = (selector, text) => all(selector).find((e) => norm(e.textContent) === text) || null;
  const startingWith = (selector, text) =>
    all(selector).find((e) => norm(e.textContent).startsWith(text)) || null;
  const labelled = (selector, label) =>
    all(selector).find((e) => e.getAttribute("aria-label") === label) || null;
  const navLink = (label) => startingWith("nav a", label);
  const heading = () => norm((all("main h1")[0] || {}).textContent);
  const section = (title) => {
    const h = startingWith("main h2", title);
    return h === null ? null : h.closest("section");
  };
  const radio = (label) => {
    const l = all("label").find((e) => norm(e.textContent) === label);
    return l === undefined ? null : l.control || l.querySelector("input");
  };
)js";

// The journey's steps against one session.
class Journey {
 public:
  explicit Journey(Session& session) : session_(session) {}

  // What `expression` gives in the page (null when the script failed).
  json evaluate(const std::string& expression) {
    const auto value = session_.post(
        "/execute/sync", {{"script", std::string(kFinders) + "return " + expression + ";"},
                          {"args", json::array()}});
    return value ? *value : json();
  }

  // Waits until `expression` is truthy (an element counts); false after the deadline.
  bool wait_for(const std::string& expression, std::chrono::seconds deadline = 60s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      if (evaluate("!!(" + expression + ")") == true) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(100ms);
    }
  }

  // Waits for the element `expression` finds and clicks it through the
  // driver, as a pointer would; the driver's error, or "" when clicked.
  std::string click(const std::string& expression, std::chrono::seconds deadline = 60s) {
    if (!wait_for(expression, deadline)) return "not found: " + expression;
    const json element = evaluate(expression);
    if (!element.is_object() || !element.contains(kElementKey))
      return "not an element: " + expression;
    const auto answer =
        session_.post_answer("/element/" + element[kElementKey].get<std::string>() + "/click");
    if (!answer) return "no answer to the click on " + expression;
    if (!(*answer)["value"].is_null()) return (*answer)["value"].dump();
    return "";
  }

  std::string text(const std::string& expression) {
    const json value = evaluate(expression);
    return value.is_string() ? value.get<std::string>() : std::string();
  }

  // Runs `body` in the page with `done`, the function that ends it with a
  // value; that value, or null.
  json evaluate_async(const std::string& body) {
    const auto value = session_.post(
        "/execute/async",
        {{"script", std::string(kFinders) + "const done = arguments[arguments.length - 1];" + body},
         {"args", json::array()}});
    return value ? *value : json();
  }

 private:
  Session& session_;
};

// The files a folder holds, at any depth.
std::size_t files_under(const fs::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) ++count;
  }
  return count;
}

// A home of the test's own for the program: its data, cache and settings
// stay there, and the user's are left alone.
struct ProgramHome {
  dunverra_testing::TempDir folder;
  dunverra_testing::ScopedEnv home{"HOME", folder.path().string()};
  dunverra_testing::ScopedEnv data{"XDG_DATA_HOME", (folder.path() / "data").string()};
  dunverra_testing::ScopedEnv cache{"XDG_CACHE_HOME", (folder.path() / "cache").string()};
  dunverra_testing::ScopedEnv config{"XDG_CONFIG_HOME", (folder.path() / "config").string()};
  const fs::path& path() const { return folder.path(); }
};

// Start, home, catalog, a product page, sign in through the account page (the
// stand-in browser follows the site's redirect), install an owned product and
// watch the download complete, the library showing it installed, a setting
// that survives a reload, and sign out: in the real window, against the
// stand-ins serving the demo catalog with installable disk images.
TEST(WebDriver, TheCustomersJourneyInTheRealWindow) {
  const ProgramHome home;

  // The stand-in browser is the opener the platform layer runs for the sign-in.
  const fs::path opener = home.path() / "opener";
  fs::create_directories(opener);
  fs::create_symlink(DUNVERRA_STANDIN_BROWSER, opener / "xdg-open");
  const char* path = std::getenv("PATH");
  dunverra_testing::ScopedEnv path_env(
      "PATH", opener.string() + ":" + (path == nullptr ? "/usr/bin:/bin" : path));

  const dunverra_standin::signin::Identity customer{"6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6",
                                                    "cliente@example.com"};
  const fs::path fixtures = home.path() / "fixtures";
  const auto written = dunverra_standin::demo_fixtures::write(
      DUNVERRA_DEMO_DATA, fixtures, {customer.account_id, customer.email});
  ASSERT_TRUE(written) << written.error();
  dunverra_standin::cloud::CloudStandin cloud;
  dunverra_standin::cloud::load_fixtures(cloud, fixtures);
  dunverra_standin::signin::SigninStandin signin;
  signin.set_identity(customer);

  const auto started = std::chrono::steady_clock::now();
  Session session(
      json::array({"--api-base=" + cloud.base_url(), "--sign-in-site=" + signin.base_url()}));
  ASSERT_TRUE(session.started()) << session.error();
  Journey journey(session);

  // Home.
  ASSERT_TRUE(journey.wait_for("heading() === 'Home'")) << "the home screen did not show";

  // The catalog and one product's page, before signing in.
  ASSERT_EQ(journey.click("navLink('Catalogo')"), "");
  ASSERT_TRUE(
      journey.wait_for("heading() === 'Catalogo' && all('a.dnv-product-card__link').length > 0"));
  const std::string card =
      journey.text("all('a.dnv-product-card__link')[0].getAttribute('aria-label')");
  ASSERT_EQ(journey.click("all('a.dnv-product-card__link')[0]"), "");
  ASSERT_TRUE(
      journey.wait_for("withText('main a', 'Torna al catalogo') && all('main h1').length > 0"))
      << card << ": its page did not show";
  EXPECT_EQ("Apri la scheda di " + journey.text("heading()"), card);

  // Sign in from the account page: the browser opens, the page waits, and
  // success leads to the library.
  ASSERT_EQ(journey.click("navLink('Account')"), "");
  ASSERT_EQ(journey.click("withText('main button', 'Accedi con il browser')"), "");
  ASSERT_TRUE(journey.wait_for("heading() === 'Libreria'", 90s))
      << "signing in did not lead to the library; page: "
      << journey.text("norm(document.querySelector('main').textContent)");
  EXPECT_EQ(signin.requests_to("/api/desktop/v1/token"), 1u);

  // An owned product ready to install, installed from its page.
  ASSERT_TRUE(journey.wait_for("section('Pronti da installare')"))
      << journey.text("norm(document.querySelector('main').textContent)");
  const std::string title = journey.text(
      "norm(section('Pronti da "
      "installare').querySelector('a.dnv-product-card__link').getAttribute('aria-label')).replace('"
      "Apri la scheda di ', '')");
  ASSERT_FALSE(title.empty());
  ASSERT_EQ(
      journey.click("section('Pronti da installare').querySelector('a.dnv-product-card__link')"),
      "");
  ASSERT_TRUE(journey.wait_for("heading() === " + json(title).dump()));
  const std::string actions =
      "labelled('main [role=group]', " + json("Azioni per " + title).dump() + ")";
  ASSERT_EQ(
      journey.click(actions + " && [..." + actions +
                    ".querySelectorAll('button')].find((b) => norm(b.textContent) === 'Installa')"),
      "");

  // The download goes through to the end; the downloads screen lists it finished.
  ASSERT_EQ(journey.click("navLink('Download')"), "");
  ASSERT_TRUE(journey.wait_for("section('Terminati (1)') && !section('In corso')", 180s))
      << journey.text("norm(document.querySelector('main').textContent)");
  EXPECT_GT(files_under(home.path() / "Library" / "Audio" / "Plug-Ins"), 0u)
      << "the plug-in was not installed in the user's plug-in folders";

  // The library shows it installed.
  ASSERT_EQ(journey.click("navLink('Libreria')"), "");
  EXPECT_TRUE(journey.wait_for(
      "section('Installati') && norm(section('Installati').textContent).includes(" +
      json(title).dump() + ")"))
      << journey.text("norm(document.querySelector('main').textContent)");

  // A setting the backend accepted survives a reload of the page.
  ASSERT_EQ(journey.click("navLink('Impostazioni')"), "");
  ASSERT_EQ(journey.click("radio('Riduci le animazioni')"), "");
  ASSERT_TRUE(journey.wait_for("radio('Riduci le animazioni').checked"));
  ASSERT_TRUE(session.post("/refresh"));
  ASSERT_TRUE(journey.wait_for("heading() === 'Impostazioni' && radio('Riduci le animazioni')"));
  EXPECT_EQ(journey.evaluate("radio('Riduci le animazioni').checked"), true);

  // Signing out ends the session: the account page offers the sign-in again.
  ASSERT_EQ(journey.click("navLink('Account')"), "");
  EXPECT_TRUE(
      journey.wait_for("norm(document.querySelector('main').textContent).includes('Connesso')"));
  ASSERT_EQ(journey.click("withText('main button', 'Esci')"), "");
  EXPECT_TRUE(journey.wait_for("withText('main button', 'Accedi con il browser')"));
  EXPECT_EQ(signin.requests_to("/api/desktop/v1/logout"), 1u);

  EXPECT_TRUE(session.close());
  std::cout << "[ journey  ] "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                started)
                   .count()
            << " s in the window\n";
}

// ---- the window as it paints ----

// The page as the window paints it, in WebDriver's screenshot.
class Picture {
 public:
  static std::optional<Picture> of(Session& session) {
    const auto text = session.get("/screenshot");
    if (!text || !text->is_string()) return std::nullopt;
    gsize size = 0;
    std::unique_ptr<guchar, decltype(&g_free)> bytes(
        g_base64_decode(text->get_ref<const std::string&>().c_str(), &size), g_free);
    Picture picture;
    picture.png_.assign(reinterpret_cast<const char*>(bytes.get()), size);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const bool read = gdk_pixbuf_loader_write(loader, bytes.get(), size, nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixels = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixels != nullptr) picture.pixels_.reset(GDK_PIXBUF(g_object_ref(pixels)), g_object_unref);
    g_object_unref(loader);
    if (!picture.pixels_) return std::nullopt;
    return picture;
  }

  // Keeps the picture as the driver sent it.
  void save(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << png_;
  }

  int width() const { return gdk_pixbuf_get_width(pixels_.get()); }
  int height() const { return gdk_pixbuf_get_height(pixels_.get()); }
  std::array<int, 3> at(int x, int y) const {
    const guchar* pixel = gdk_pixbuf_read_pixels(pixels_.get()) +
                          y * gdk_pixbuf_get_rowstride(pixels_.get()) +
                          x * gdk_pixbuf_get_n_channels(pixels_.get());
    return {pixel[0], pixel[1], pixel[2]};
  }

 private:
  std::string png_;
  std::shared_ptr<GdkPixbuf> pixels_;
};

// A rectangle of the page in its pixels (one per CSS pixel here), clipped to
// the picture; from {left, top, right, bottom} as the page measured it.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  static Box of(const json& rect, const Picture& picture) {
    const auto edge = [&rect](const char* name) { return rect.value(name, 0.0); };
    return {std::max(0, static_cast<int>(edge("left") + 0.5)),
            std::max(0, static_cast<int>(edge("top") + 0.5)),
            std::min(picture.width(), static_cast<int>(edge("right"))),
            std::min(picture.height(), static_cast<int>(edge("bottom")))};
  }
  bool empty() const { return right <= left || bottom <= top; }
};

int channel_distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// How many pixels of `box` differ between two pictures by more than the
// trace that repainting leaves on the edges of rounded shapes.
int differing_pixels(const Picture& a, const Picture& b, const Box& box) {
  int count = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x)
      count += channel_distance(a.at(x, y), b.at(x, y)) > 24;
  }
  return count;
}

// How far a row of `box` strays from one colour: little where only a
// background is, far more where a glyph is drawn.
int largest_step_across(const Picture& picture, const Box& box) {
  int most = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left + 1; x < box.right; ++x) {
      most = std::max(most, channel_distance(picture.at(box.left, y), picture.at(x, y)));
    }
  }
  return most;
}

// The end of a text field's text area, its last 24 pixels around the middle of
// the line: where the engine draws the clear glyph of a search field.
constexpr const char* kFieldEnd = R"js((selector) => {
  const input = document.querySelector(selector);
  const box = input.getBoundingClientRect();
  const style = getComputedStyle(input);
  const right = box.right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth);
  const middle = box.top + box.height / 2;
  return { left: right - 24, right, top: middle - 5, bottom: middle + 5 };
})js";

// Shows the hero's slide at `index` and tells whether its title ends inside
// its panel's padding: null when it does.
constexpr const char* kHeroTitleOutside = R"js((index) => {
  document.querySelectorAll(".dnv-hero__dot")[index]?.click();
  const title = all(".dnv-hero__title")[0];
  const panel = title.closest(".dnv-hero__content");
  const room = panel.getBoundingClientRect().right - parseFloat(getComputedStyle(panel).paddingRight);
  const range = document.createRange();
  range.selectNodeContents(title);
  const end = range.getBoundingClientRect().right;
  return end <= room + 1 ? null : `${norm(title.textContent)} ends at ${Math.round(end)}, past ${Math.round(room)}`;
})js";

// The real window paints on the CPU, where no backdrop blur is drawn. There
// the page scrolls beneath a toolbar that lets nothing of it through, each
// search field shows one clear control, and in the smallest window the
// hero's title keeps within its panel. The screenshots stay in the build folder.
TEST(WebDriver, TheWindowAsACustomerSeesIt) {
  const ProgramHome home;
  const fs::path fixtures = home.path() / "fixtures";
  const auto written = dunverra_standin::demo_fixtures::write(
      DUNVERRA_DEMO_DATA, fixtures,
      {"6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6", "cliente@example.com"});
  ASSERT_TRUE(written) << written.error();
  dunverra_standin::cloud::CloudStandin cloud;
  dunverra_standin::cloud::load_fixtures(cloud, fixtures);
  dunverra_standin::signin::SigninStandin signin;

  Session session(
      json::array({"--api-base=" + cloud.base_url(), "--sign-in-site=" + signin.base_url()}));
  ASSERT_TRUE(session.started()) << session.error();
  Journey journey(session);
  const fs::path artifacts = DUNVERRA_WEBDRIVER_ARTIFACTS;
  ASSERT_TRUE(journey.wait_for("heading() === 'Home'"));
  EXPECT_EQ(journey.evaluate("document.documentElement.classList.contains('dnv-software-paint')"),
            true)
      << "the page must know before its first render that no backdrop filter is drawn";

  // Shows a route in a window of this size once its entrance has played out.
  const auto show = [&](const std::string& route, int width, int height, const std::string& ready) {
    // The driver waits for the window to change: ask only for a change.
    const auto rect = session.get("/window/rect");
    if (!rect || rect->value("width", 0) != width || rect->value("height", 0) != height) {
      session.post("/window/rect", {{"width", width}, {"height", height}});
    }
    journey.evaluate("location.hash = " + json("#/" + route).dump());
    EXPECT_TRUE(journey.wait_for(ready)) << route;
    journey.evaluate_async(
        "Promise.all(document.getAnimations()"
        ".filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime))"
        ".map((a) => a.finished.catch(() => undefined)))"
        ".then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));");
  };
  // Scrolls the main area and waits until the window has painted it there.
  const auto scroll_to = [&](int top) {
    return journey.evaluate_async(
        "const main = document.querySelector('main'); main.scrollTop = " + std::to_string(top) +
        "; requestAnimationFrame(() => requestAnimationFrame(() => done(main.scrollTop)));");
  };

  // Content scrolls beneath the toolbar: its search field looks the same
  // whatever passes under it.
  struct Screen {
    const char* route;
    int width, height;
    const char* ready;
    std::vector<int> offsets;  // -1: as far down as it goes
  };
  const Screen screens[] = {
      {"catalog", 1280, 800, "all('.dnv-product-card').length > 3", {300, 700, 1100}},
      {"", 1280, 800, "all('.dnv-hero__title').length > 0", {450, 900}},
      {"library", 960, 600, "heading() === 'Libreria' && all('main .dnv-empty').length > 0", {-1}},
  };
  for (const auto& screen : screens) {
    const std::string name = *screen.route == '\0' ? "home" : screen.route;
    show(screen.route, screen.width, screen.height, screen.ready);
    scroll_to(0);
    const auto field = journey.evaluate(
        "document.querySelector('.dnv-quick-search').getBoundingClientRect().toJSON()");
    const auto still = Picture::of(session);
    ASSERT_TRUE(still) << name;
    const Box box = Box::of(field, *still);
    ASSERT_FALSE(box.empty()) << name << ": " << field;
    for (const int offset : screen.offsets) {
      const json scrolled = scroll_to(offset < 0 ? 100000 : offset);
      ASSERT_TRUE(scrolled.is_number() && scrolled.get<int>() > 0) << name << ": did not scroll";
      const auto moved = Picture::of(session);
      ASSERT_TRUE(moved);
      moved->save(artifacts / (name + "-scrolled-" + scrolled.dump() + ".png"));
      EXPECT_EQ(differing_pixels(*still, *moved, box), 0)
          << name << " scrolled by " << scrolled
          << ": the page shows through the toolbar's search field";
    }
  }

  // One clear control per search field: with a short text typed, the end of
  // each field, where the engine would draw its own, is empty.
  show("catalog", 1280, 800, "all('.dnv-product-card').length > 3");
  scroll_to(0);
  for (const char* selector : {".dnv-quick-search input", ".dnv-filter-bar input[type=search]"}) {
    const json input = journey.evaluate("document.querySelector(" + json(selector).dump() + ")");
    ASSERT_TRUE(input.contains(kElementKey)) << selector;
    session.post("/element/" + input[kElementKey].get<std::string>() + "/value", {{"text", "eq"}});
  }
  ASSERT_TRUE(journey.wait_for("all('.dnv-search__clear').length === 1"));
  const auto typed = Picture::of(session);
  ASSERT_TRUE(typed);
  typed->save(artifacts / "search-fields.png");
  for (const char* selector : {".dnv-quick-search input", ".dnv-filter-bar input[type=search]"}) {
    const auto end =
        journey.evaluate("(" + std::string(kFieldEnd) + ")(" + json(selector).dump() + ")");
    const Box box = Box::of(end, *typed);
    ASSERT_FALSE(box.empty()) << selector;
    EXPECT_LE(largest_step_across(*typed, box), 24)
        << selector << ": the engine's own clear glyph is drawn at the end of the field";
  }

  // In the smallest window every hero title keeps within its panel's padding.
  show("", 960, 600, "all('.dnv-hero__title').length > 0");
  const json dots = journey.evaluate("document.querySelectorAll('.dnv-hero__dot').length");
  ASSERT_TRUE(dots.is_number());
  for (int slide = 0; slide < std::max(1, dots.get<int>()); ++slide) {
    const json outside =
        journey.evaluate("(" + std::string(kHeroTitleOutside) + ")(" + std::to_string(slide) + ")");
    EXPECT_TRUE(outside.is_null()) << outside;
  }
  if (const auto small = Picture::of(session)) small->save(artifacts / "home-960x600.png");
  EXPECT_TRUE(session.close());
}

}  // namespace
