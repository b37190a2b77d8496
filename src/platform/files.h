// Paths and the plain file operations kivo needs, behind one narrow
// interface; the implementations live in files_posix.cc and files_win32.cc.
// Paths are UTF-8 everywhere (on Windows they are opened through the
// wide-character API).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::platform {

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

// Removes a file; a missing file is success.
Result<void> RemoveFile(const std::string& path);
// Removes a directory and everything in it; errors are ignored. While
// something in it is still in use (files held open or being added), tries
// again for up to two seconds.
void RemoveTree(const std::string& path);

// True when `path` names an executable regular file.
bool IsExecutableFile(const std::string& path);

// Removes every file or link in the directory of `pathPrefix` whose path
// starts with `pathPrefix` ("/usr/bin/kivo.tmp-"), quietly and without
// following links (a link is removed, not what it points to). Read-only
// files go too on Windows.
void RemoveFilesStartingWith(const std::string& pathPrefix);

}  // namespace kivo::platform
