// POSIX file lock: flock on the lock file. The holder removes the file as
// it lets go, so whoever was waiting on that file finds, once it gets the
// lock, that the name no longer leads to it, and starts again with the file
// now at the name; that way two holders can never be locking two different
// files of the same name.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/files_internal.h"
#include "platform/sys_error.h"

namespace kivo::platform {

Result<FileLock> FileLock::Acquire(const std::string& path, const std::function<bool()>& giveUp) {
  for (;;) {
    // O_NONBLOCK: opening a FIFO (or a device) planted at the name must not
    // wait for a writer; what was opened is checked next, and the flag
    // changes nothing for a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return std::unexpected(SysError("open", path, errno));
    OwnedHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(SysError("open", path, errno));
    if (!S_ISREG(st.st_mode)) return Fail("open " + path + ": not a regular file");
    // Polled rather than blocking, so that a stop request can end the wait.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return std::unexpected(SysError("lock", path, errno));
      if (giveUp && giveUp()) return Fail("lock " + path + ": given up");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (internal::NamesOpenFile(path, file)) return FileLock(path, std::move(file));
  }
}

FileLock::~FileLock() {
  if (!file_.Valid()) return;
  // Removed while still held, so that nobody can lock it in between.
  ::unlink(path_.c_str());
  file_.Close();
}

}  // namespace kivo::platform
