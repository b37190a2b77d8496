// POSIX implementation of the temporary folders.
#include "platform/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/sys_error.h"

namespace kivo::platform {

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return "/tmp";
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  std::string pattern = JoinPath(TempDir(), std::string(prefix) + "XXXXXX");
  // mkdtemp creates the directory with bits 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(SysError("mkdtemp", pattern, errno));
  }
  return pattern;
}

}  // namespace kivo::platform
