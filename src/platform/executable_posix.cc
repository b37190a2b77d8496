// POSIX implementation of the running executable and its replacement: a
// rename over it, as the running program keeps its own copy open.
#include "platform/executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/executable_internal.h"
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

Result<FileIdentity> internal::IdentityAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(SysError("stat", path, errno));
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Result<internal::RunningFile> internal::FindRunningFile() {
  Result<std::string> path = ExecutablePath();
  if (!path) return std::unexpected(path.error());
  // The kernel marks the name of a file replaced or removed since the start
  // this way; whatever is at that name now is not this program. Such a
  // name is never used, even when a file of that name happens to exist.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path->ends_with(kDeleted)) return std::unexpected(NotTheRunningProgram(*path));
  // The link leads to the file that runs, whatever its name now. It is
  // opened rather than stat-ed: an emulator that runs the program (qemu-user)
  // answers an open of the link with the program's file, but a stat with its
  // own. A file the user may not read (mode --x) cannot be opened; stat
  // answers for it then.
  struct stat st {};
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const bool known = fd >= 0 && ::fstat(fd, &st) == 0;
  if (fd >= 0) ::close(fd);
  if (!known && ::stat("/proc/self/exe", &st) != 0) {
    return std::unexpected(SysError("stat", "/proc/self/exe", errno));
  }
  return RunningFile{std::move(*path),
                     {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}};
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
