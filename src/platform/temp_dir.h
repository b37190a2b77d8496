// Temporary folders: where the system keeps them, and a new private one.
// The implementations live in temp_dir_posix.cc and temp_dir_win32.cc.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::platform {

// Creates a new owner-only directory in the system's temporary directory,
// named from `prefix` and a random suffix ("kivo-login-Xa8f2k").
// Fails with "mkdtemp <pattern>: <reason>"; on Windows, where the name is
// made here, a failing random source gives "mkdtemp: read random bytes:
// <reason>" (never a name that could be guessed).
Result<std::string> MakeTempDir(std::string_view prefix);

// The system's temporary directory (TMPDIR, else /tmp).
std::string TempDir();

}  // namespace kivo::platform
