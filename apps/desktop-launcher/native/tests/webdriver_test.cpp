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

// Has the window paint a few frames over the next second, changing nothing
// that shows: the driver's screenshot waits for the next frame, and a page
// that has stood still for half a second paints none.
constexpr const char* kPaintSoon = R"js(
  let tick = document.getElementById("dnv-test-tick");
  if (tick === null) {
    tick = document.createElement("div");
    tick.id = "dnv-test-tick";
    tick.style.cssText = "position: fixed; right: 0; bottom: 0; width: 1px; height: 1px; pointer-events: none";
    document.body.append(tick);
  }
  let frames = 0;
  const timer = setInterval(() => {
    tick.style.backgroundColor = ++frames % 2 ? "rgba(0, 0, 1, 0)" : "rgba(0, 0, 0, 0)";
    if (frames >= 20) clearInterval(timer);
  }, 50);
)js";

// The page as the window paints it, in WebDriver's screenshot.
class Picture {
 public:
  static std::optional<Picture> of(Session& session) {
    session.post("/execute/sync", {{"script", kPaintSoon}, {"args", json::array()}});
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

// The largest difference of one colour channel between two pictures over
// `box`, leaving out `hole`.
int largest_difference(const Picture& a, const Picture& b, const Box& box, const Box& hole) {
  int most = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const bool in_hole = x >= hole.left && x < hole.right && y >= hole.top && y < hole.bottom;
      if (!in_hole) most = std::max(most, channel_distance(a.at(x, y), b.at(x, y)));
    }
  }
  return most;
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

// The band at the main area's top, from its top edge down to the toolbar's
// lower edge across its width short of the scrollbar, and the toolbar's box
// with a pixel of its edge around it.
constexpr const char* kToolbarBand = R"js((() => {
  const main = document.querySelector("main");
  const area = main.getBoundingClientRect();
  const toolbar = document.querySelector(".dnv-toolbar").getBoundingClientRect();
  return {
    band: { left: area.left, top: area.top, right: area.left + main.clientWidth, bottom: toolbar.bottom },
    toolbar: { left: toolbar.left - 1, top: toolbar.top - 1, right: toolbar.right + 1, bottom: toolbar.bottom + 1 },
  };
})())js";

// The colours of a palette's tokens as the canvas writes them ("#rrggbb"),
// and the boxes of the first unchecked and the first checked radio button.
constexpr const char* kRadios = R"js((() => {
  const context = document.createElement("canvas").getContext("2d");
  const token = (name) => {
    context.fillStyle = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return context.fillStyle;
  };
  const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
  return {
    off: box(".dnv-check__box--radio:not(:checked)"),
    on: box(".dnv-check__box--radio:checked"),
    surface: token("--dnv-color-surface-sunken"),
    ring: token("--dnv-color-border-strong"),
    accent: token("--dnv-color-accent"),
  };
})())js";

std::array<int, 3> rgb_of(const json& hex) {
  const std::string text = hex.is_string() ? hex.get<std::string>() : "";
  if (text.size() != 7 || text[0] != '#') return {-255, -255, -255};
  const auto channel = [&](int at) { return std::stoi(text.substr(at, 2), nullptr, 16); };
  return {channel(1), channel(3), channel(5)};
}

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
  // whatever passes under it, and nothing of the page shows above the
  // toolbar or beside its rounded ends, where the band at the area's top is
  // as it was before the page moved.
  struct Screen {
    std::string route;
    int width, height;
    const char* ready;
    std::vector<int> offsets;  // -1: as far down as it goes
  };
  const Screen screens[] = {
      {"catalog", 1280, 800, "all('.dnv-product-card').length > 3", {300, 700, 1100}},
      {"", 1280, 800, "all('.dnv-hero__title').length > 0", {450, 900}},
      {"library", 960, 600, "heading() === 'Libreria' && all('main .dnv-empty').length > 0", {-1}},
      {"product/demo-aurora-gate", 1280, 800, "withText('main a', 'Torna al catalogo')", {300, -1}},
      {"settings", 1280, 800, "all('.dnv-check__box--radio').length > 0", {400, -1}},
  };
  for (const auto& screen : screens) {
    const std::string name =
        screen.route.empty() ? "home" : screen.route.substr(0, screen.route.find('/'));
    show(screen.route, screen.width, screen.height, screen.ready);
    scroll_to(0);
    const auto field = journey.evaluate(
        "document.querySelector('.dnv-quick-search').getBoundingClientRect().toJSON()");
    const json band = journey.evaluate(kToolbarBand);
    const auto still = Picture::of(session);
    ASSERT_TRUE(still) << name;
    const Box box = Box::of(field, *still);
    ASSERT_FALSE(box.empty()) << name << ": " << field;
    const Box above = Box::of(band["band"], *still);
    const Box toolbar = Box::of(band["toolbar"], *still);
    ASSERT_FALSE(above.empty()) << name << ": " << band;
    for (const int offset : screen.offsets) {
      const json scrolled = scroll_to(offset < 0 ? 100000 : offset);
      ASSERT_TRUE(scrolled.is_number() && scrolled.get<int>() > 0) << name << ": did not scroll";
      const auto moved = Picture::of(session);
      ASSERT_TRUE(moved);
      moved->save(artifacts / (name + "-scrolled-" + scrolled.dump() + ".png"));
      EXPECT_EQ(differing_pixels(*still, *moved, box), 0)
          << name << " scrolled by " << scrolled
          << ": the page shows through the toolbar's search field";
      EXPECT_LE(largest_difference(*still, *moved, above, toolbar), 2)
          << name << " scrolled by " << scrolled
          << ": the page shows above the toolbar or beside its ends";
    }
  }

  // That band is the frame's own background: at the top of the catalog, where
  // nothing of the page lies under it, it looks as it does without its paint.
  show("catalog", 1280, 800, "all('.dnv-product-card').length > 3");
  scroll_to(0);
  const json band = journey.evaluate(kToolbarBand);
  const auto banded = Picture::of(session);
  ASSERT_TRUE(banded);
  journey.evaluate(
      "document.styleSheets[0].insertRule('.dnv-main::before { background: none !important; }', "
      "document.styleSheets[0].cssRules.length)");
  const auto bare = Picture::of(session);
  journey.evaluate(
      "document.styleSheets[0].deleteRule(document.styleSheets[0].cssRules.length - 1)");
  ASSERT_TRUE(bare);
  EXPECT_LE(largest_difference(*banded, *bare, Box::of(band["band"], *bare),
                               Box::of(band["toolbar"], *bare)),
            2)
      << "the band above the toolbar is not the frame's background";

  // The toolbar and the content keep their place whether or not the screen
  // scrolls: the main area keeps its scrollbar's room on every screen.
  const auto toolbar_on = [&](const std::string& route, const std::string& ready) {
    show(route, 1280, 800, ready);
    if (const auto picture = Picture::of(session))
      picture->save(artifacts / ("toolbar-" + route + ".png"));
    return journey.evaluate(
        "(() => { const main = document.querySelector('main');"
        " const toolbar = document.querySelector('.dnv-toolbar').getBoundingClientRect();"
        " return { left: toolbar.left, right: toolbar.right, content: main.clientWidth,"
        " scrolls: main.scrollHeight > main.clientHeight }; })()");
  };
  const json on_catalog = toolbar_on("catalog", "all('.dnv-product-card').length > 3");
  const json on_account = toolbar_on("account", "withText('main button', 'Accedi con il browser')");
  ASSERT_EQ(on_catalog["scrolls"], true) << on_catalog;
  ASSERT_EQ(on_account["scrolls"], false) << on_account;
  EXPECT_EQ(on_catalog["left"], on_account["left"]);
  EXPECT_EQ(on_catalog["right"], on_account["right"]);
  EXPECT_EQ(on_catalog["content"], on_account["content"]);

  // Moves the pointer and waits for the frame in which the glass lights follow it.
  const auto point_at = [&](double x, double y) {
    const json move = {{"type", "pointerMove"},
                       {"duration", 0},
                       {"x", static_cast<int>(x)},
                       {"y", static_cast<int>(y)}};
    const json mouse = {{"type", "pointer"},
                        {"id", "mouse"},
                        {"parameters", {{"pointerType", "mouse"}}},
                        {"actions", json::array({move})}};
    session.post("/actions", {{"actions", json::array({mouse})}});
    journey.evaluate_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  };

  // The rail, with the pointer near its top or its bottom: it gains no scroll
  // range and shows no scrollbar, and its rim lights its edge there as well.
  const json rail =
      journey.evaluate("document.querySelector('.dnv-nav').getBoundingClientRect().toJSON()");
  ASSERT_TRUE(rail.is_object()) << rail;
  const int right = static_cast<int>(rail.value("right", 0.0));
  const int top = static_cast<int>(rail.value("top", 0.0));
  const int bottom = static_cast<int>(rail.value("bottom", 0.0));
  point_at(right + 400, (top + bottom) / 2);
  const auto away = Picture::of(session);
  ASSERT_TRUE(away);
  const Box inner_edge{right - 11, top + 32, right - 2, bottom - 32};  // short of its rim
  for (const auto& [where, y] : {std::pair{"top", top + 40}, std::pair{"bottom", bottom - 40}}) {
    point_at(right - 12, y);
    const json range = journey.evaluate(
        "(() => { const nav = document.querySelector('.dnv-nav');"
        " return nav.scrollHeight - nav.clientHeight; })()");
    const auto near = Picture::of(session);
    ASSERT_TRUE(near);
    near->save(artifacts / (std::string("rail-pointer-") + where + ".png"));
    EXPECT_EQ(range, 0) << "pointer near the rail's " << where << ": the rail scrolls";
    EXPECT_LE(largest_difference(*away, *near, inner_edge, Box{}), 2)
        << "pointer near the rail's " << where << ": a scrollbar shows inside the rail";
    EXPECT_GE(channel_distance(near->at(right - 1, y), near->at(right - 6, y)), 100)
        << "pointer near the rail's " << where << ": its rim leaves the edge there unlit";
  }

  // Radio buttons are drawn from the palette in each of the six: an unchecked
  // one is the sunken surface in a ring of the strong border, not the
  // toolkit's white disc, and a checked one has the accent at its centre.
  show("settings", 1280, 800, "all('.dnv-check__box--radio').length > 0");
  journey.evaluate(
      "document.querySelector('.dnv-check__box--radio').scrollIntoView({ block: 'center' })");
  for (const char* palette : {"ossidiana", "ossidiana-light", "officina", "officina-light",
                              "proiezione", "proiezione-light"}) {
    journey.evaluate("document.documentElement.setAttribute('data-palette', " +
                     json(palette).dump() + ")");
    const json radios = journey.evaluate(kRadios);
    ASSERT_TRUE(radios.is_object()) << palette << ": " << radios;
    const auto picture = Picture::of(session);
    ASSERT_TRUE(picture);
    picture->save(artifacts / (std::string("radios-") + palette + ".png"));
    const auto point = [&](const json& box, double dx) {
      return picture->at(static_cast<int>(box.value("left", 0.0) + dx),
                         static_cast<int>(box.value("top", 0.0) + box.value("height", 0.0) / 2));
    };
    const json& off = radios["off"];
    const json& on = radios["on"];
    const double half = off.value("width", 0.0) / 2;
    EXPECT_LE(channel_distance(point(off, half), rgb_of(radios["surface"])), 4)
        << palette << ": an unchecked radio's centre is not the sunken surface";
    EXPECT_LE(channel_distance(point(off, 1), rgb_of(radios["ring"])), 4)
        << palette << ": an unchecked radio's ring is not the strong border";
    EXPECT_LE(channel_distance(point(on, half), rgb_of(radios["accent"])), 8)
        << palette << ": a checked radio's dot is not the accent";
  }
  journey.evaluate("document.documentElement.removeAttribute('data-palette')");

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
