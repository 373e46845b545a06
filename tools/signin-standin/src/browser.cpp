#include "dunverra/standin/browser.hpp"

#include <curl/curl.h>

#include <memory>

namespace dunverra_standin::browser {
namespace {

struct Visit {
  std::string body;
  std::string location;  // where a redirect points
};

// A libcurl write callback: it appends each chunk to the string set as WRITEDATA. Returning the
// full byte count tells curl that everything was consumed.
std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One GET without following redirects.
Visit get(const std::string& url) {
  Visit visit;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Bypasses any proxy settings from the environment, so loopback requests go straight to the
  // server.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // Visits run on their own threads, and this keeps libcurl from using signals for its timeout.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &visit.body);
  // If the transfer fails, `location` stays empty and `body` holds whatever was read, possibly
  // nothing.
  if (curl_easy_perform(curl.get()) == CURLE_OK) {
    char* location = nullptr;
    // Gives the target that curl would have followed, or null when the response is not a redirect.
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) visit.location = location;
  }
  return visit;
}

}  // namespace

StandinBrowser::~StandinBrowser() {
  pages();
}

tl::expected<void, dunverra_core::platform::PlatformError> StandinBrowser::open_url(
    std::string_view url) {
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
  if (hold_) {
    held_.emplace_back(url);
  } else {
    // The thread uses `this`, which is safe only because the destructor joins every visit through
    // `pages`.
    visits_.emplace_back(&StandinBrowser::visit, this, std::string(url));
  }
  // Wakes `wait_opened`, which waits until enough addresses have been recorded.
  changed_.notify_all();
  return {};
}

void StandinBrowser::release() {
  std::lock_guard lock(mutex_);
  for (auto& url : held_) visits_.emplace_back(&StandinBrowser::visit, this, std::move(url));
  held_.clear();
}

void StandinBrowser::wait_opened(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return opened_.size() >= count; });
}

std::vector<std::string> StandinBrowser::pages() {
  std::vector<std::thread> visits;
  {
    std::lock_guard lock(mutex_);
    // Takes the threads under the lock but joins them outside it, since each visit takes the lock
    // to store its page; joining while holding the lock would deadlock. Visits started after the
    // swap are not joined by this call.
    visits.swap(visits_);
  }
  for (auto& visit : visits) visit.join();
  std::lock_guard lock(mutex_);
  return pages_;
}

std::vector<std::string> StandinBrowser::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void StandinBrowser::visit(std::string url) {
  // The sign-in page redirects at once; the redirect lands on the listener.
  const Visit site = get(url);
  // Follows at most one redirect. A page that does not redirect is stored as it is.
  const Visit callback = site.location.empty() ? site : get(site.location);
  std::lock_guard lock(mutex_);
  pages_.push_back(callback.body);
}

}  // namespace dunverra_standin::browser
