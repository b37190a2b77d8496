// The wall clock, read with the machine's local UTC offset.
#pragma once

#include "base/rfc3339.h"

namespace kivo::platform {

// The current instant, carrying the UTC offset that the machine's local time
// zone has at that instant (so it is written as local time). Never fails: a
// time zone that cannot be read gives offset 0.
Time Now();

}  // namespace kivo::platform
