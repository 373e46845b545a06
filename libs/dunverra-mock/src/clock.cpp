#include "dunverra/mock/clock.hpp"

namespace dunverra_mock::clock {

std::uint64_t SystemClock::now_ms() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  // A signed 64-bit count of milliseconds always fits; steady_clock never goes
  // back, so it is never negative either.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace dunverra_mock::clock
