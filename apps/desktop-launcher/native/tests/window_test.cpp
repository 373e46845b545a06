// The real program's window under a virtual display: the embedded page loads
// under its policy, the front end renders, and commands called from the page
// go through the injected invoke function, the window's dispatch and the real
// setup (against the cloud and sign-in stand-ins) to the backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dunverra/core/hash.hpp"
#include "dunverra/desktop/assets.hpp"
#include "dunverra/desktop/config.hpp"
#include "dunverra/desktop/setup.hpp"
#include "dunverra/standin/catalog_fixture.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/standin/signin.hpp"
#include "dunverra/testing/scoped_env.hpp"
#include "dunverra/testing/temp_dir.hpp"
#include "webview/webview.hpp"

namespace dunverra_desktop_launcher {
namespace {

using json = nlohmann::json;
using dunverra_testing::ScopedEnv;

// Runs in the page as an async function body, and its returned object comes back to the test as
// JSON text. It first waits up to 20 seconds, in 50 ms steps, for #root to get children, and only
// then probes the policy and commands. rejection maps a rejected call to its error value and a
// resolved one to {resolved: value}, so an unexpected success shows up as an object. image
// resolves to the loaded width or to "error", and never rejects.
constexpr const char* kPageScript = R"js(
  const invoke = window.__DUNVERRA_INVOKE__;
  const image = (source) => new Promise((resolve) => {
    const element = new Image();
    element.onload = () => resolve(element.naturalWidth);
    element.onerror = () => resolve("error");
    element.src = source;
  });
  const rejection = (promise) => promise.then((value) => ({ resolved: value }), (error) => error);
  const deadline = Date.now() + 20000;
  while (document.querySelector("#root").children.length === 0 && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const inline = document.createElement("script");
  inline.textContent = "window.__inlineRan = true";
  document.head.appendChild(inline);
  return {
    rendered: document.querySelector("#root").children.length > 0,
    title: document.title,
    size: [window.innerWidth, window.innerHeight],
    inlineRan: window.__inlineRan === true,
    appInfo: await invoke("get_app_info"),
    session: await invoke("get_session"),
    catalog: await invoke("get_catalog", { args: { text: "" } }),
    badArgs: await rejection(invoke("get_product", { args: {} })),
    notAllowed: await rejection(invoke("plugin:window|close")),
    unknownProduct: await rejection(invoke("get_product", { args: { product_id: "nope" } })),
    media: await image("dnvmedia://localhost/media/MEDIA_KEY"),
    missingMedia: await image("dnvmedia://localhost/media/" + "0".repeat(64) + ".png"),
    badMedia: await image("dnvmedia://localhost/other/MEDIA_KEY"),
  };
)js";

TEST(Window, LoadsTheEmbeddedPageAndAnswersCommandsFromIt) {
  // HOME and the three XDG variables point into the temporary directory, so whatever the setup
  // writes lands there; the checks at the end read XDG_DATA_HOME's folder.
  dunverra_testing::TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv data_env("XDG_DATA_HOME", (home.path() / "data").string());
  ScopedEnv cache_env("XDG_CACHE_HOME", (home.path() / "cache").string());
  ScopedEnv config_env("XDG_CONFIG_HOME", (home.path() / "config").string());

  namespace fixture = dunverra_standin::catalog_fixture;
  dunverra_standin::cloud::CloudStandin cloud;
  cloud.set_snapshot(fixture::snapshot(1, fixture::generated(6, 2)));
  // The window icon is served as a media file under the name of its own SHA-256 hex plus ".png".
  // The test then expects its width, 32, from the page.
  const auto icon = assets::window_icon_png();
  const std::string picture(icon.begin(), icon.end());
  const std::string key = dunverra_core::hash::sha256_bytes(picture).to_hex() + ".png";
  cloud.put_media(key, picture);
  std::string script = kPageScript;
  // Replaces every MEDIA_KEY placeholder (9 characters) with the key. Searching again from the
  // start ends the loop, because the key has no "MEDIA_KEY" in it.
  for (auto at = script.find("MEDIA_KEY"); at != std::string::npos; at = script.find("MEDIA_KEY")) {
    script.replace(at, 9, key);
  }
  dunverra_standin::signin::SigninStandin signin;

  // Stays empty if the page never loads or the script never calls back; the assertion below
  // catches that.
  std::optional<tl::expected<std::string, std::string>> outcome;
  webview::Builder builder = application_builder();
  builder
      .setup([&](AppHandle& app) {
        return setup(
            app,
            SetupConfig{cloud.base_url(), signin.base_url(), {0}, config::kCatalogSyncInterval});
      })
      .on_page_loaded([&outcome, &script](webview::Page& page) {
        // Storing the result and then closing the page is what lets builder.run return, so the
        // checks below can see the outcome.
        page.call(script, [&outcome, &page](tl::expected<std::string, std::string> result) {
          outcome = std::move(result);
          page.close();
        });
      });
  const auto ran =
      builder.run(webview::Context{config::content_security_policy(assets::bundle_sha256())});
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(*outcome) << outcome->error();
  // A failed run, a missing callback or a script error each stop the test before this parse.
  const json page = json::parse(**outcome);

  EXPECT_TRUE(page["rendered"]);
  EXPECT_EQ(page["title"], "DUNVERRA DESKTOP");
  EXPECT_EQ(page["size"], json::array({1280, 800}));
  // The script's inline element sets __inlineRan only if the policy lets it execute.
  EXPECT_FALSE(page["inlineRan"]) << "the policy must refuse inline scripts";
  EXPECT_EQ(page["appInfo"], (json{{"product_name", "DUNVERRA DESKTOP"},
                                   {"version", "1.0.1"},
                                   {"identifier", "com.dunverra.desktop"},
                                   {"build_channel", "release"},
                                   {"synthetic_data", false}}));
  EXPECT_EQ(page["session"], (json{{"state", "signed_out"}, {"simulated", false}}));
  EXPECT_TRUE(page["catalog"]["items"].is_array());
  // Missing arguments and a command outside the allowed set reject with a plain string, while an
  // unknown product rejects with a structured error that has code and retryable.
  EXPECT_TRUE(page["badArgs"].is_string()) << page["badArgs"];
  EXPECT_TRUE(page["notAllowed"].is_string()) << page["notAllowed"];
  EXPECT_EQ(page["unknownProduct"]["code"], "not_found") << page["unknownProduct"];
  EXPECT_EQ(page["unknownProduct"]["retryable"], false);
  EXPECT_EQ(page["media"], 32) << "the image from the media scheme loads";
  EXPECT_EQ(page["missingMedia"], "error");
  // The path /other/ is not the media route, so even a stored key fails to load there.
  EXPECT_EQ(page["badMedia"], "error");

  // The setup wrote the installation id and never made the downloads folder.
  const auto data = home.path() / "data" / "com.dunverra.desktop";
  EXPECT_TRUE(std::filesystem::exists(data / "installation-id"));
  // Setup must create the installation id eagerly but leave the downloads folder until something
  // is downloaded.
  EXPECT_FALSE(std::filesystem::exists(data / "downloads"));
}

}  // namespace
}  // namespace dunverra_desktop_launcher
