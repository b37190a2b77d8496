// Points in time that keep the UTC offset they were written with, and their
// RFC 3339 text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo {

struct Time {
  int64_t unixSeconds = 0;    // seconds since 1970-01-01T00:00:00Z
  int32_t nanos = 0;          // 0 to 999,999,999
  int32_t offsetSeconds = 0;  // east of UTC, shown when the time is written

  // The first instant of year 1 (UTC): the value of an unset time.
  static Time Zero();
  bool IsZero() const;
  // Orders instants; offsets play no part.
  friend bool operator<(const Time& a, const Time& b) {
    return a.unixSeconds != b.unixSeconds ? a.unixSeconds < b.unixSeconds : a.nanos < b.nanos;
  }
  Time Plus(int64_t seconds) const {
    Time t = *this;
    t.unixSeconds += seconds;
    return t;
  }
};

// "2025-03-14T09:26:53.5897932+01:00": the date and time at the offset, a
// fraction only when non-zero (trailing zeros removed), then "Z" for a zero
// offset or the signed hours and minutes. Fails for years outside 0 to 9999.
Result<std::string> FormatRfc3339(const Time& t);

// Reads an RFC 3339 date-time with an optional fraction of any number of
// digits (kept to the nanosecond: further digits are dropped), ending in "Z"
// or "+hh:mm"/"-hh:mm"; the offset is kept.
Result<Time> ParseRfc3339(std::string_view text);

// "15:04:05" at the time's own offset.
std::string FormatClock(const Time& t);

}  // namespace kivo
