// The running executable and its replacement by a new build: where it is,
// putting a new file in its place, and clearing away what earlier
// replacements left. The implementations live in executable_posix.cc and
// executable_win32.cc.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/new_file.h"

namespace kivo::platform {

// The path of the running executable.
Result<std::string> ExecutablePath();

// Finishes `file` if needed, then puts it in the place of the running
// executable `exe`. On POSIX a rename over it, once the name still leads
// to this very file. Windows does not let a running executable be
// replaced or removed, but it can be renamed: `exe` is moved aside to
// `exe` + ".old-" + a random suffix, then `file` renamed to `exe`;
// when that fails, the old executable is moved back, and the error reads
// "rename <file> <exe>: <reason>" with `file` removed. Should the move
// back fail too, `file` is kept (the only executable left) and the
// error names both paths: "rename <file> <exe>: <reason>; the old
// executable is <aside>, the new one <file>".
Result<void> ReplaceExecutable(NewFile& file, const std::string& exe);

// Removes what earlier updates moved aside (every `exe` + ".old-*", and
// the plain `exe` + ".old" of older builds) that is no longer running;
// quietly, as failing to is never an error. Nothing to do on POSIX, where
// nothing is moved aside.
void RemoveReplacedExecutable(const std::string& exe);

}  // namespace kivo::platform
