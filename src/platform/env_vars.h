// What kivo reads of its environment: variables and the user's home
// directory. The implementations live in env_vars_posix.cc and
// env_vars_win32.cc; on Windows values are read through the
// wide-character API and given as UTF-8.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace kivo::platform {

// The current user's home directory. On POSIX it is HOME and fails with
// "$HOME is not defined" when unset or empty; on Windows it is USERPROFILE
// and fails with "%userprofile% is not defined".
Result<std::string> HomeDir();

// The value of an environment variable, or nullopt when unset.
std::optional<std::string> GetEnv(const char* name);

}  // namespace kivo::platform
