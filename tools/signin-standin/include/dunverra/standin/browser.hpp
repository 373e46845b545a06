// A stand-in of the system browser: it follows the sign-in site's redirect
// to the loopback listener over real sockets, as a browser would, on a
// thread of its own.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dunverra/core/platform.hpp"

namespace dunverra_standin::browser {

class StandinBrowser final : public dunverra_core::platform::SystemBrowser {
 public:
  // With `hold`, an opened address waits for `release` before it is visited.
  explicit StandinBrowser(bool hold = false) : hold_(hold) {}
  ~StandinBrowser() override;

  tl::expected<void, dunverra_core::platform::PlatformError> open_url(
      std::string_view url) override;

  // Visits the addresses held so far.
  void release();
  // Waits until `count` addresses have been opened.
  void wait_opened(std::size_t count);
  // Waits for every visit to end; the pages the listener answered, in order.
  std::vector<std::string> pages();
  std::vector<std::string> opened() const;

 private:
  void visit(std::string url);

  const bool hold_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::vector<std::string> opened_;
  std::vector<std::string> held_;
  std::vector<std::string> pages_;
  std::vector<std::thread> visits_;  // joined by pages() and the destructor
};

}  // namespace dunverra_standin::browser
