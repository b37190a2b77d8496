// What files.cc needs of each platform's file code. Internal to platform/.
#pragma once

#include <string>

namespace kivo::platform::internal {

// One pass of removing `path` and everything under it, errors ignored.
// True when `path` no longer exists afterwards.
bool RemoveTreeOnce(const std::string& path);

}  // namespace kivo::platform::internal
