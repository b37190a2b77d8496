#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kivo::platform {
namespace {

TEST(Clock, NowIsTheCurrentInstantAtTheLocalOffset) {
  time_t before = time(nullptr);
  Time now = Now();
  time_t after = time(nullptr);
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
