// File-system facilities kivo needs, behind one narrow interface; the POSIX
// implementation lives in files_posix.cc.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::platform {

// The current user's home directory (HOME; USERPROFILE on Windows). Fails
// with "$HOME is not defined" when unset or empty.
Result<std::string> HomeDir();

// Joins path pieces with the platform's separator.
std::string JoinPath(std::string_view a, std::string_view b);
// The directory part of `path` ("." when it has none).
std::string DirName(std::string_view path);

// Creates `dir` and any missing parents with permission bits `mode`;
// directories that exist are left as they are.
Result<void> MakeDirs(const std::string& dir, unsigned mode);

// Reads a whole file. Absent (file or a directory on its path missing) is
// nullopt, not a failure.
Result<std::optional<std::string>> ReadFile(const std::string& path);

// Replaces `path` with `data` atomically and privately: writes a new file
// with bits `mode` in the same directory, flushes it to disk, renames it over
// `path`. A failure leaves the old file as it was and no temporary behind.
Result<void> WriteFileAtomic(const std::string& path, std::string_view data,
                             unsigned mode);

// Removes a file; a missing file is success.
Result<void> RemoveFile(const std::string& path);
// Removes a directory and everything in it; errors are ignored.
void RemoveTree(const std::string& path);
// Renames `from` over `to`.
Result<void> Rename(const std::string& from, const std::string& to);
// Sets permission bits.
Result<void> Chmod(const std::string& path, unsigned mode);

// The path of the running executable.
Result<std::string> ExecutablePath();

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
