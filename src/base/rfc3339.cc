/*
 * Converts between RFC 3339 text and a count of seconds since 1970 with day arithmetic of its own.
 * Parsing checks the fields, turns the date into days and subtracts the offset. Formatting adds
 * the offset back, then splits the result into a date and a time of day.
 */
#include "base/rfc3339.h"

#include <cstdio>

namespace kivo {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's algorithms; valid far beyond the years 0 to 9999).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, so that a leap day is the last day
  // of its year and shifts no other month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: 1 March gives 0, and 1 January gives (153 * 10 + 2) / 5
  // = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 0001-01-01 this is 0 + 306 - 719468 = -719162.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days counted so far in the era; dividing doe by 365 without this would
  // reach the next year too early.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Rounds toward minus infinity, where C++ division rounds toward zero: second -1 falls on day -1,
// leaving second 86399 (23:59:59) instead of a negative time of day.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

std::unexpected<Error> parseError(std::string_view text) {
  return Fail("parsing time \"" + std::string(text) + "\" as RFC 3339: invalid date-time");
}

}  // namespace

Time Time::Zero() {
  Time t;
  t.unixSeconds = daysFromCivil(1, 1, 1) * 86400;
  return t;
}

bool Time::IsZero() const { return unixSeconds == Zero().unixSeconds && nanos == 0; }

Result<std::string> FormatRfc3339(const Time& t) {
  int64_t local = t.unixSeconds + t.offsetSeconds;
  int64_t days = floorDiv(local, 86400);
  int64_t secOfDay = local - days * 86400;
  Civil c = civilFromDays(days);
  // The year is judged at the time's own offset, and the check also bounds the length of the text
  // that goes into buf.
  if (c.year < 0 || c.year > 9999) {
    return Fail("Time.MarshalJSON: year outside of range [0,9999]");
  }
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(c.year),
                        c.month, c.day, static_cast<int>(secOfDay / 3600),
                        static_cast<int>(secOfDay / 60 % 60), static_cast<int>(secOfDay % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (t.nanos != 0) {
    char frac[16];
    // Leading zeros keep the place value: 5000000 nanoseconds become "005000000", then "005".
    std::snprintf(frac, sizeof frac, "%09d", t.nanos);
    std::string f(frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  if (t.offsetSeconds == 0) {
    out += "Z";
  } else {
    int off = t.offsetSeconds;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, off / 60 % 60);
    out += buf;
  }
  return out;
}

Result<Time> ParseRfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The length is tested before the first text[...], so that the fixed positions up to 18 exist.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) ||
      text[16] != ':' || !digits(text, 17, 2, second)) {
    return parseError(text);
  }
  // The month is tested first because daysInMonth uses it as an index. A leap second (60) is
  // refused.
  if (month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month)) || hour > 23 ||
      minute > 59 || second > 59) {
    return parseError(text);
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t scale = 100000000;
    // Any number of digits may follow; those past the ninth are below a
    // nanosecond and are dropped, not rounded.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += static_cast<int32_t>((text[pos] - '0') * scale);
      // After nine digits scale is 0, so further digits add nothing and nanos stays below
      // 1,000,000,000.
      scale /= 10;
      ++pos;
    }
    if (pos == start) return parseError(text);
  }
  int32_t offset = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh, om;
    if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return parseError(text);
    }
    offset = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return parseError(text);
  }
  if (pos != text.size()) return parseError(text);

  Time t;
  // The text gives local time, so the offset is subtracted: 09:26:53+01:00 is stored as 08:26:53
  // UTC.
  t.unixSeconds =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + second - offset;
  t.nanos = nanos;
  t.offsetSeconds = offset;
  return t;
}

std::string FormatClock(const Time& t) {
  int64_t local = t.unixSeconds + t.offsetSeconds;
  int64_t secOfDay = local - floorDiv(local, 86400) * 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(secOfDay / 3600),
                static_cast<int>(secOfDay / 60 % 60), static_cast<int>(secOfDay % 60));
  return buf;
}

}  // namespace kivo
