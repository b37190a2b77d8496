// Now() from the precise system time; the offset is the difference between
// local and UTC time for that second, so daylight saving is taken into
// account.
#include "platform/clock.h"

#include <windows.h>

namespace kivo::platform {

Time Now() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  // 100-nanosecond ticks since 1601-01-01.
  ULARGE_INTEGER ticks;
  ticks.LowPart = ft.dwLowDateTime;
  ticks.HighPart = ft.dwHighDateTime;
  constexpr unsigned long long kEpochDiff = 116444736000000000ULL;  // 1601 to 1970
  unsigned long long since1970 = ticks.QuadPart - kEpochDiff;
  Time t;
  t.unixSeconds = static_cast<int64_t>(since1970 / 10000000ULL);
  t.nanos = static_cast<int32_t>((since1970 % 10000000ULL) * 100);
  FILETIME local;
  if (::FileTimeToLocalFileTime(&ft, &local)) {
    ULARGE_INTEGER l;
    l.LowPart = local.dwLowDateTime;
    l.HighPart = local.dwHighDateTime;
    long long diff = static_cast<long long>(l.QuadPart) - static_cast<long long>(ticks.QuadPart);
    t.offsetSeconds = static_cast<int32_t>(diff / 10000000LL);
  }
  return t;
}

}  // namespace kivo::platform
