// The running executable and its replacement by a new build: where it is,
// putting a new file in its place, and clearing away what earlier
// replacements left. The implementations live in executable_posix.cc and
// executable_win32.cc.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "platform/new_file.h"

namespace kivo::platform {

// The path of the running executable, as the system reports it (on Linux a
// file replaced or removed since the start reads "<path> (deleted)").
Result<std::string> ExecutablePath();

// What tells one file from another on its volume: device and inode on
// POSIX, volume serial number and file index on Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The executable a self-update replaces, found once: its path, and the
// file that was there when it was found, so that a later check can tell
// whether the name still leads to that file.
class RunningExecutable {
 public:
  // The running program. On POSIX the path comes from /proc/self/exe and
  // must lead to the very file the process runs (a name reported as
  // "... (deleted)" never does); on Windows the file at the module's path
  // when it is found stands for the running one. Fails with "<path>: no
  // longer the running program (replaced or moved meanwhile)", or with the
  // system's reason ("readlink /proc/self/exe: <reason>", "stat <path>:
  // <reason>").
  static Result<RunningExecutable> Find();
  // The file now at `path` taken for the running executable (for a run
  // told which executable to replace). Fails with "stat <path>: <reason>".
  static Result<RunningExecutable> At(std::string path);

  const std::string& Path() const { return path_; }
  // Whether Path() still names the file found (a link there is not
  // followed). Fails with "<path>: no longer the running program (replaced
  // or moved meanwhile)".
  Result<void> Check() const;

 private:
  RunningExecutable(std::string path, FileIdentity identity)
      : path_(std::move(path)), identity_(identity) {}
  std::string path_;
  FileIdentity identity_;
};

// Finishes `file` if needed, then puts it in the place of the running
// executable `exe`. On POSIX a rename over it, once the name still leads
// to this very file. Windows does not let a running executable be
// replaced or removed, but it can be renamed: `exe` is moved aside to
// `exe` + ".old-" + a random suffix, then `file` renamed to `exe`;
// when that fails, the old executable is moved back, and the error reads
// "rename <file> <exe>: <reason>" with `file` removed. Should the move
// back fail too, `file` is kept (the only executable left) and the
// error names both paths: "rename <file> <exe>: <reason>; the old
// executable is <aside>, the new one <file>". A random source that fails
// for the aside name fails with its error ("read random bytes: <reason>"),
// nothing renamed and `file` removed.
Result<void> ReplaceExecutable(NewFile& file, const std::string& exe);

// Removes what earlier updates moved aside (every `exe` + ".old-*", and
// the plain `exe` + ".old" of older builds) that is no longer running;
// quietly, as failing to is never an error. Nothing to do on POSIX, where
// nothing is moved aside.
void RemoveReplacedExecutable(const std::string& exe);

}  // namespace kivo::platform
