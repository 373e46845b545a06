// The test build of the program driven by WebKitWebDriver, as browser tests of
// the real window drive it: a session starts the program, finds the page and
// calls a command from it; deleting the session closes the window.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "dunverra/testing/scoped_env.hpp"
#include "dunverra/testing/temp_dir.hpp"

extern char** environ;

namespace {

using json = nlohmann::json;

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

// One WebDriver request; the answer's "value", or null when there is none.
std::optional<json> webdriver(const std::string& method, const std::string& url,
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
  if (answer.is_discarded() || !answer.contains("value")) return std::nullopt;
  return answer["value"];
}

TEST(WebDriver, DrivesTheRealWindowAndCallsACommandFromItsPage) {
  dunverra_testing::TempDir home;
  dunverra_testing::ScopedEnv home_env("HOME", home.path().string());
  dunverra_testing::ScopedEnv data_env("XDG_DATA_HOME", (home.path() / "data").string());

  const std::uint16_t port = free_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string port_option = "--port=" + std::to_string(port);
  char* arguments[] = {const_cast<char*>("WebKitWebDriver"), const_cast<char*>(port_option.c_str()),
                       nullptr};
  pid_t driver = 0;
  ASSERT_EQ(::posix_spawnp(&driver, "WebKitWebDriver", nullptr, nullptr, arguments, environ), 0);

  std::optional<json> status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(status = webdriver("GET", base + "/status")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(status) << "WebKitWebDriver did not answer";

  const json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", DUNVERRA_AUTOMATION_PROGRAM}, {"args", json::array({"--automation"})}}}}}}}};
  const auto session = webdriver("POST", base + "/session", capabilities);
  ASSERT_TRUE(session && session->contains("sessionId")) << (session ? session->dump() : "none");
  const std::string url = base + "/session/" + (*session)["sessionId"].get<std::string>();

  const auto title = webdriver("GET", url + "/title");
  const auto answer = webdriver(
      "POST", url + "/execute/async",
      {{"script",
        "const done = arguments[arguments.length - 1];"
        "window.__DUNVERRA_INVOKE__('get_app_info').then(done, (error) => done({ error }));"},
       {"args", json::array()}});
  const auto closed = webdriver("DELETE", url);
  ::kill(driver, SIGTERM);
  ::waitpid(driver, nullptr, 0);

  ASSERT_TRUE(title);
  EXPECT_EQ(*title, "DUNVERRA DESKTOP");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["product_name"], "DUNVERRA DESKTOP") << answer->dump();
  EXPECT_EQ((*answer)["build_channel"], "release");
  EXPECT_TRUE(closed) << "deleting the session closes the window";
}

}  // namespace
