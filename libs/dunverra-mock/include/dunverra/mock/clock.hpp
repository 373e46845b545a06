// The backend's sense of elapsed time: a monotonic millisecond count that the
// shell supplies and that tests replace with a clock they drive themselves.
#pragma once

#include <chrono>
#include <cstdint>

namespace dunverra_mock::clock {

// Milliseconds since an arbitrary start; an answer is never less than an
// earlier one. May be read from any thread.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::uint64_t now_ms() const = 0;
};

// The operating system's monotonic clock, counted from the moment of construction.
class SystemClock final : public MonotonicClock {
 public:
  SystemClock() : start_(std::chrono::steady_clock::now()) {}
  std::uint64_t now_ms() const override;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace dunverra_mock::clock
