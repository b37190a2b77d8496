// What executable.cc shares with each platform's replacement of the
// running executable. Internal to platform/.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "platform/executable.h"

namespace kivo::platform::internal {

// The identity of what is at `path` itself (a link there is not followed).
// Fails with "stat <path>: <reason>".
Result<FileIdentity> IdentityAt(const std::string& path);

// The running program's path and the identity of the file it runs
// (POSIX: of the file itself, whatever its name is now).
struct RunningFile {
  std::string path;
  FileIdentity identity;
};
Result<RunningFile> FindRunningFile();

// "<path>: no longer the running program (replaced or moved meanwhile)".
Error NotTheRunningProgram(const std::string& path);

// One rename of `from` to `to`, failing with "rename <from> <to>: <reason>".
using RenameFn = std::function<Result<void>(const std::string& from, const std::string& to)>;

// Puts `newFile` in the place of an executable that cannot be renamed over
// while it runs (Windows): `exe` is renamed to `aside`, then `newFile` to
// `exe`; when that fails, `aside` goes back to `exe` and the second
// rename's error is returned. When the move back fails too, `keepNew` is
// set (the new file is then the only executable left) and the error names
// both files: "<second rename's error>; the old executable is <aside>, the
// new one <newFile>".
Result<void> ReplaceByMovingAside(const std::string& newFile, const std::string& exe,
                                  const std::string& aside, const RenameFn& rename, bool& keepNew);

}  // namespace kivo::platform::internal
