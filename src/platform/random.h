// Cryptographically secure random bytes from the operating system.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace kivo::platform {

// Returns `count` bytes from the system's secure random source. Fails with
// "read random bytes: <system reason>" when the source cannot be read.
Result<std::string> RandomBytes(size_t count);

}  // namespace kivo::platform
