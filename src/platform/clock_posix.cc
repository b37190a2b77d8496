// Now() from clock_gettime; the offset is the tm_gmtoff that localtime_r
// reports for the same second, so daylight saving is taken into account.
#include "platform/clock.h"

#include <time.h>

namespace kivo::platform {

Time Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  Time t;
  t.unixSeconds = static_cast<int64_t>(ts.tv_sec);
  t.nanos = static_cast<int32_t>(ts.tv_nsec);
  tm local{};
  time_t seconds = ts.tv_sec;
  if (localtime_r(&seconds, &local) != nullptr) {
    t.offsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
  }
  return t;
}

}  // namespace kivo::platform
