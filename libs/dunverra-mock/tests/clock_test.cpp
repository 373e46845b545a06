#include "dunverra/mock/clock.hpp"

#include <gtest/gtest.h>

#include "dunverra/mock/testing/manual_clock.hpp"

namespace {

using dunverra_mock::clock::SystemClock;
using dunverra_mock::testing::ManualClock;

TEST(SystemClock, StartsNearZeroAndNeverGoesBack) {
  const SystemClock clock;
  std::uint64_t previous = clock.now_ms();
  // A fresh clock has seen at most the time of this test's first lines.
  EXPECT_LT(previous, 60'000u);
  for (int i = 0; i < 10'000; ++i) {
    const std::uint64_t now = clock.now_ms();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(ManualClock, MovesOnlyForward) {
  ManualClock clock(100);
  clock.advance(25);
  EXPECT_EQ(clock.now_ms(), 125u);
  clock.set(50);
  EXPECT_EQ(clock.now_ms(), 125u);
  clock.set(400);
  EXPECT_EQ(clock.now_ms(), 400u);
}

}  // namespace
