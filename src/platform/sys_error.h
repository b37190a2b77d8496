// System errors in kivo's words: lower case, "op path: reason", the way
// file and network failures read everywhere in the program.
#pragma once

#include <string>

#include "base/error.h"

namespace kivo::platform {

// The system's description of errno value `err`, first letter lower-cased
// ("no such file or directory").
std::string ErrnoText(int err);

// "op path: reason" for errno value `err`.
Error SysError(const std::string& op, const std::string& path, int err);

}  // namespace kivo::platform
