// A monotonic clock that tests move by hand.
#pragma once

#include <atomic>
#include <cstdint>

#include "dunverra/mock/clock.hpp"

namespace dunverra_mock::testing {

class ManualClock final : public clock::MonotonicClock {
 public:
  explicit ManualClock(std::uint64_t start_ms = 0) : now_(start_ms) {}
  std::uint64_t now_ms() const override { return now_.load(); }
  void advance(std::uint64_t ms) { now_ += ms; }
  // Never moves backwards: a clock that did would break every reader.
  void set(std::uint64_t ms) {
    if (ms > now_.load()) now_.store(ms);
  }

 private:
  std::atomic<std::uint64_t> now_;
};

}  // namespace dunverra_mock::testing
