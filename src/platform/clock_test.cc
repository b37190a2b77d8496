#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace kivo::platform {
namespace {

TEST(Clock, NowIsTheCurrentInstantAtTheLocalOffset) {
  // time() may read a coarse clock that lags by up to a tick; the system
  // clock reads the same precise one as Now().
  auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  int64_t before = seconds();
  Time now = Now();
  int64_t after = seconds();
  EXPECT_GE(now.unixSeconds, before);
  EXPECT_LE(now.unixSeconds, after);
  EXPECT_GE(now.nanos, 0);
  EXPECT_LT(now.nanos, 1000000000);
  tm local{};
  time_t t = static_cast<time_t>(now.unixSeconds);
  ASSERT_NE(localtime_r(&t, &local), nullptr);
  EXPECT_EQ(now.offsetSeconds, local.tm_gmtoff);
}

}  // namespace
}  // namespace kivo::platform
