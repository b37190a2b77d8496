// What the file code of platform/ shares between its files: paths and
// plain operations, new files, the executable, temporary folders.
// Internal to platform/.
#pragma once

#include <string>

#include "platform/handle.h"

namespace kivo::platform::internal {

// One pass of removing `path` and everything under it, errors ignored.
// True when `path` no longer exists afterwards.
bool RemoveTreeOnce(const std::string& path);

// Ten random letters and digits for a new name.
std::string RandomSuffix();

// Makes a rename into the directory of `path` durable (POSIX; on Windows
// the renames write through).
void SyncDirectoryOf(const std::string& path);

// Whether `path`, not followed if it is a link, names the very file that
// `file` holds open (POSIX: the same device and inode).
bool NamesOpenFile(const std::string& path, const OwnedHandle& file);

}  // namespace kivo::platform::internal
