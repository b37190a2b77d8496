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
  // The local offset for that second: local time minus UTC, from the C
  // library's own conversions.
  time_t t = static_cast<time_t>(now.unixSeconds);
  tm local = *std::localtime(&t);
  tm utc = *std::gmtime(&t);
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  int offset = ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60 +
               (local.tm_sec - utc.tm_sec);
  EXPECT_EQ(now.offsetSeconds, offset);
}

}  // namespace
}  // namespace kivo::platform
