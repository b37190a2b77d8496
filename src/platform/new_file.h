// File-system facilities kivo needs, behind one narrow interface; the
// implementations live in files_posix.cc and files_win32.cc. Paths are UTF-8
// everywhere (on Windows they are opened through the wide-character API).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/handle.h"

namespace kivo::platform {

// The current user's home directory. On POSIX it is HOME and fails with
// "$HOME is not defined" when unset or empty; on Windows it is USERPROFILE
// and fails with "%userprofile% is not defined".
Result<std::string> HomeDir();

// Joins path pieces with the platform's separator.
std::string JoinPath(std::string_view a, std::string_view b);
// The directory part of `path` ("." when it has none).
std::string DirName(std::string_view path);

// Creates `dir` and any missing parents with permission bits `mode`;
// directories that exist are left as they are. On Windows, a `mode` without
// group or other bits gives new directories a protected security
// descriptor granting access to the current user, SYSTEM and
// Administrators only.
Result<void> MakeDirs(const std::string& dir, unsigned mode);

// Reads a whole file. Absent (file or a directory on its path missing) is
// nullopt, not a failure.
Result<std::optional<std::string>> ReadFile(const std::string& path);

// A new file written beside the place it is meant for, flushed, then put in
// place over the old one by a rename: readers see the old file or the whole
// new one, never a part. Move-only. Unless it was put in place or kept, the
// destructor closes and removes it, so no path leaves it behind.
class NewFile {
 public:
  // Creates `path`, open for reading and writing, with bits `mode` exactly
  // (set on the open file, so the umask does not narrow them). `exclusive`
  // fails when anything exists at `path`; otherwise an old regular file is
  // truncated. A symbolic link at `path` is never followed: the creation
  // fails instead. On Windows a `mode` without group or other bits gives
  // the file a protected security descriptor for the current user, SYSTEM
  // and Administrators only. Fails with "open <path>: <reason>".
  static Result<NewFile> Create(std::string path, unsigned mode, bool exclusive);
  // Creates, as Create with `exclusive`, a file named `prefix` followed by
  // ten random letters and digits ("kivo.tmp-x81kq0c2ma").
  static Result<NewFile> CreateUnique(const std::string& prefix, unsigned mode);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  const std::string& Path() const { return path_; }

  // Appends all of `data`. After a failure ("write <path>: <reason>") later
  // writes fail at once and Finish reports the first failure again.
  Result<void> Write(std::string_view data);
  // Flushes the data to disk and closes the file. Fails with the first
  // write failure, or "write <path>: <reason>" / "close <path>: <reason>":
  // a short file must never pass for a whole one.
  Result<void> Finish();
  // Finishes if needed, then renames the file over `target` and makes the
  // rename durable. Fails with "rename <target>: <reason>" and removes the
  // file.
  Result<void> PutInPlace(const std::string& target);
  // Hands everything written so far to `take`, in pieces, read back
  // through the open file from its start: what a check sees is what is on
  // disk under this file, whoever holds its name. Fails with "read <path>:
  // <reason>" (also once the file is finished).
  Result<void> ReadBack(const std::function<void(std::string_view)>& take) const;
  // Sets the permission bits through the open file. Nothing to do on
  // Windows. Fails with "chmod <path>: <reason>".
  Result<void> SetMode(unsigned mode);
  // Finishes if needed, then puts this file in the place of the running
  // executable `exe`. On POSIX a rename over it, once the name still leads
  // to this very file. Windows does not let a running executable be
  // replaced or removed, but it can be renamed: `exe` is moved aside to
  // `exe` + ".old-" + a random suffix, then this file renamed to `exe`;
  // when that fails, the old executable is moved back, and the error reads
  // "rename <this> <exe>: <reason>" with this file removed. Should the move
  // back fail too, this file is kept (the only executable left) and the
  // error names both paths: "rename <this> <exe>: <reason>; the old
  // executable is <aside>, the new one <this>".
  Result<void> ReplaceExecutable(const std::string& exe);
  // Leaves the file where it is when this object goes away.
  void Keep() { keep_ = true; }

 private:
  NewFile(std::string path, OwnedHandle file) : path_(std::move(path)), file_(std::move(file)) {}
  std::string path_;
  OwnedHandle file_;
  bool keep_ = false;
  std::optional<Error> writeError_;
};

// Replaces `path` with `data` atomically and privately: writes a new file
// with bits `mode` in the same directory, flushes it to disk, renames it over
// `path`. A failure leaves the old file as it was and no temporary behind.
Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode);

// Removes a file; a missing file is success.
Result<void> RemoveFile(const std::string& path);
// Removes a directory and everything in it; errors are ignored. While
// something in it is still in use (files held open or being added), tries
// again for up to two seconds.
void RemoveTree(const std::string& path);
// Renames `from` over `to`.
Result<void> Rename(const std::string& from, const std::string& to);
// Sets permission bits.
Result<void> Chmod(const std::string& path, unsigned mode);

// The path of the running executable.
Result<std::string> ExecutablePath();

// Removes what earlier updates moved aside (every `exe` + ".old-*", and
// the plain `exe` + ".old" of older builds) that is no longer running;
// quietly, as failing to is never an error. Nothing to do on POSIX, where
// nothing is moved aside.
void RemoveReplacedExecutable(const std::string& exe);

// Removes every file or link in the directory of `pathPrefix` whose path
// starts with `pathPrefix` ("/usr/bin/kivo.tmp-"), quietly and without
// following links (a link is removed, not what it points to). Read-only
// files go too on Windows.
void RemoveFilesStartingWith(const std::string& pathPrefix);

// Creates a new owner-only directory in the system's temporary directory,
// named from `prefix` and a random suffix ("kivo-login-Xa8f2k").
Result<std::string> MakeTempDir(std::string_view prefix);

// The system's temporary directory (TMPDIR, else /tmp).
std::string TempDir();

// True when `path` names an executable regular file.
bool IsExecutableFile(const std::string& path);

// The value of an environment variable, or nullopt when unset.
std::optional<std::string> GetEnv(const char* name);

}  // namespace kivo::platform
