// What the file code of platform/ shares between its files: paths and
// plain operations, new files, the executable, temporary folders.
// Internal to platform/.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"
#include "platform/handle.h"

namespace kivo::platform::internal {

// One pass of removing `path` and everything under it, errors ignored.
// True when `path` no longer exists afterwards.
bool RemoveTreeOnce(const std::string& path);

// Ten random letters and digits for a new name, from the system's secure
// random source; a name that could be guessed is never given. Fails with
// that source's error ("read random bytes: <reason>").
Result<std::string> RandomSuffix();

// For the tests of a failing random source: while set, RandomSuffix takes
// its bytes from `source`; null gives the system's source back.
using RandomSource = Result<std::string> (*)(size_t count);
void SetRandomSourceForTesting(RandomSource source);

// Makes a rename into the directory of `path` durable (POSIX; on Windows
// the renames write through).
void SyncDirectoryOf(const std::string& path);

// Whether `path`, not followed if it is a link, names the very file that
// `file` holds open (POSIX: the same device and inode).
bool NamesOpenFile(const std::string& path, const OwnedHandle& file);

}  // namespace kivo::platform::internal
