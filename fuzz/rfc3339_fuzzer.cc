// RFC 3339 date-times. Properties: a time that reads is written and read
// again to the same instant and offset, and the written form reads as the
// same text once more (the writer's output is a fixed point).
#include "base/rfc3339.h"
#include "fuzz/fuzz_util.h"

using kivo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto t = kivo::ParseRfc3339(kivo::fuzz::AsText(data, size));
  if (!t) return 0;
  Check(t->nanos >= 0 && t->nanos < 1000000000, "nanoseconds in range");
  (void)kivo::FormatClock(*t);
  auto text = kivo::FormatRfc3339(*t);
  if (!text) return 0;
  auto again = kivo::ParseRfc3339(*text);
  Check(again.has_value(), "written time reads back");
  Check(again->unixSeconds == t->unixSeconds && again->nanos == t->nanos &&
            again->offsetSeconds == t->offsetSeconds,
        "written time reads back unchanged");
  auto text2 = kivo::FormatRfc3339(*again);
  Check(text2 && *text2 == *text, "written form is stable");
  return 0;
}
