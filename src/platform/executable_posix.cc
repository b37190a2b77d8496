// POSIX implementation of the running executable and its replacement: a
// rename over it, as the running program keeps its own copy open.
#include "platform/executable.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files_internal.h"
#include "platform/sys_error.h"

namespace kivo::platform {

Result<std::string> ExecutablePath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return std::unexpected(SysError("readlink", "/proc/self/exe", errno));
  if (static_cast<size_t>(n) >= buf.size()) return Fail("readlink /proc/self/exe: path too long");
  return std::string(buf.data(), static_cast<size_t>(n));
}

Result<void> ReplaceExecutable(NewFile& file, const std::string& exe) {
  // The name must still lead to the file that was written and checked:
  // compared while the file is open, just before the rename.
  if (file.file_.Valid() && !internal::NamesOpenFile(file.path_, file.file_)) {
    return Fail("rename " + file.path_ + " " + exe + ": the file was replaced meanwhile");
  }
  if (Result<void> done = file.Finish(); !done) return done;
  if (::rename(file.path_.c_str(), exe.c_str()) != 0) {
    return std::unexpected(SysError("rename " + file.path_, exe, errno));
  }
  file.Keep();  // it is the executable now
  internal::SyncDirectoryOf(exe);
  return {};
}

void RemoveReplacedExecutable(const std::string&) {}

}  // namespace kivo::platform
