// POSIX implementation of the temporary folders.
#include "platform/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/env_vars.h"
#include "platform/files.h"
#include "platform/sys_error.h"

namespace kivo::platform {

std::string TempDir() {
  std::optional<std::string> dir = GetEnv("TMPDIR");
  return dir && !dir->empty() ? *dir : "/tmp";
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
