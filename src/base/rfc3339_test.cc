/*
 * Reads times from text and checks the seconds and nanoseconds they give, then the text written
 * back from them. Further tests cover texts the parser must refuse and a year that cannot be
 * written.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(Rfc3339, RoundTripsKeepingTheOffset) {
  // Only texts already in the form FormatRfc3339 writes come back unchanged: no trailing zeros in
  // the fraction, and "Z" for a zero offset. The rows include a leap day, a negative offset and
  // the year 9999.
  const char* cases[] = {
      "2025-03-14T09:26:53.5897932+01:00", "2025-03-14T09:26:53Z", "1999-12-31T23:59:59-05:30",
      "2024-02-29T00:00:00.000000001Z",    "0001-01-01T00:00:00Z", "9999-12-31T23:59:59.5+14:00",
  };
  for (const char* text : cases) {
    Result<Time> t = ParseRfc3339(text);
    ASSERT_TRUE(t) << text << ": " << t.error().Message();
    Result<std::string> back = FormatRfc3339(*t);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, text);
  }
}

TEST(Rfc3339, SameInstantAtDifferentOffsets) {
  Time a = *ParseRfc3339("2025-03-14T08:26:53Z");
  Time b = *ParseRfc3339("2025-03-14T09:26:53+01:00");
  Time c = *ParseRfc3339("2025-03-14T13:56:53+05:30");
  EXPECT_EQ(a.unixSeconds, b.unixSeconds);
  EXPECT_EQ(a.unixSeconds, c.unixSeconds);
  EXPECT_EQ(a.unixSeconds, 1741940813);
  EXPECT_EQ(FormatClock(c), "13:56:53");
  EXPECT_EQ(FormatClock(*ParseRfc3339("2025-01-01T21:42:10+02:00")), "21:42:10");
  // The two differ only in their offset, which the order ignores, so a is not before b.
  EXPECT_FALSE(a < b);
  EXPECT_TRUE(a < a.Plus(1));
}

TEST(Rfc3339, TrailingZerosOfTheFractionAreDropped) {
  Time t = *ParseRfc3339("2025-03-14T09:26:53.500Z");
  EXPECT_EQ(t.nanos, 500000000);
  EXPECT_EQ(*FormatRfc3339(t), "2025-03-14T09:26:53.5Z");
}

TEST(Rfc3339, FractionsOfAnyLengthKeepNanoseconds) {
  struct Case {
    const char* text;
    int32_t nanos;
  } cases[] = {
      {"2025-03-14T09:26:53.1Z", 100000000},
      {"2025-03-14T09:26:53.123456789Z", 123456789},
      {"2025-03-14T09:26:53.1234567890Z", 123456789},
      {"2025-03-14T09:26:53.9999999999999999999999+01:00", 999999999},  // dropped, not rounded
      {"2025-03-14T09:26:53.000000000000000000001Z", 0},
  };
  for (const Case& c : cases) {
    Result<Time> t = ParseRfc3339(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().Message();
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
    // 1741944413 is 09:26:53 at offset zero; the same clock time at +01:00 is one hour earlier,
    // 1741940813.
    EXPECT_EQ(t->unixSeconds, 1741944413 - (t->offsetSeconds == 0 ? 0 : 3600)) << c.text;
  }
}

TEST(Rfc3339, RejectsMalformedText) {
  // Among these, 2025 has no 29 February, a point needs at least one digit after it, and the
  // offset needs its colon.
  const char* bad[] = {
      "",
      "2025-03-14",
      "2025-03-14 09:26:53Z",
      "2025-03-14T09:26:53",
      "2025-13-01T00:00:00Z",
      "2025-02-29T00:00:00Z",
      "2025-03-14T24:00:00Z",
      "2025-03-14T09:26:53.Z",
      "2025-03-14T09:26:53+0100",
      "2025-03-14T09:26:53Zjunk",
      "12345",
  };
  for (const char* text : bad) EXPECT_FALSE(ParseRfc3339(text)) << text;
}

TEST(Rfc3339, YearsBeyondFourDigitsCannotBeWritten) {
  Time t = *ParseRfc3339("9999-12-31T23:59:59Z");
  // One second later it is the year 10000.
  EXPECT_FALSE(FormatRfc3339(t.Plus(1)));
  EXPECT_TRUE(Time::Zero().IsZero());
  EXPECT_EQ(*FormatRfc3339(Time::Zero()), "0001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace kivo
