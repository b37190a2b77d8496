// Files written whole or not at all: a new file is written beside its
// place, flushed, checked if need be, and only then renamed into place. The
// implementations live in new_file_posix.cc and new_file_win32.cc. Paths
// are UTF-8 everywhere (on Windows they are opened through the
// wide-character API).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/handle.h"

namespace kivo::platform {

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
  // ten random letters and digits ("kivo.tmp-x81kq0c2ma"). When the
  // system's random source fails, fails with its error ("read random
  // bytes: <reason>") and creates nothing.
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

 private:
  // Compares, on POSIX, the open file with the one under its name, and
  // keeps the file once it is the executable.
  friend Result<void> ReplaceExecutable(NewFile& file, const std::string& exe);

  // Leaves the file where it is when this object goes away.
  void Keep() { keep_ = true; }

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

}  // namespace kivo::platform
