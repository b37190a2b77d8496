// The sandbox's demo data (src/sandbox/data) for the in-process fakes.
#pragma once

#include <memory>

#include "sandbox/demo_data.h"

namespace kivo::testing {

// Loads the demo data of the source tree. Every check after a failed load
// would be meaningless, so a failure ends the test program with
// "<what>: <reason>" on stderr.
std::unique_ptr<sandbox::DemoData> LoadDemoDataOrAbort(const char* what);

}  // namespace kivo::testing
