// POSIX implementation of the new files written whole or not at all.
#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/files_internal.h"
#include "platform/sys_error.h"

namespace kivo::platform {
namespace {

// Writes all of `data` to `fd`, retrying short writes.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Result<NewFile> NewFile::Create(std::string path, unsigned mode, bool exclusive) {
  // O_NOFOLLOW: a link at `path` fails the open instead of leading it
  // elsewhere (O_EXCL alone already refuses any existing name).
  int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(SysError("open", path, errno));
  // The mode given to open is narrowed by the umask; set it exactly.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(SysError("open", path, err));
  }
  return NewFile(std::move(path), OwnedHandle(fd));
}

NewFile::~NewFile() {
  file_.Close();
  if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
}

Result<void> NewFile::Write(std::string_view data) {
  if (writeError_) return std::unexpected(*writeError_);
  if (!file_.Valid()) return std::unexpected(SysError("write", path_, EBADF));
  if (!writeAll(static_cast<int>(file_.Get()), data)) {
    writeError_ = SysError("write", path_, errno);
    return std::unexpected(*writeError_);
  }
  return {};
}

Result<void> NewFile::Finish() {
  if (writeError_) return std::unexpected(*writeError_);
  if (!file_.Valid()) return {};
  int fd = static_cast<int>(file_.Release());
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(SysError("write", path_, err));
  }
  if (::close(fd) != 0) return std::unexpected(SysError("close", path_, errno));
  return {};
}

Result<void> NewFile::ReadBack(const std::function<void(std::string_view)>& take) const {
  if (!file_.Valid()) return std::unexpected(SysError("read", path_, EBADF));
  int fd = static_cast<int>(file_.Get());
  std::string buf(1 << 16, '\0');
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SysError("read", path_, errno));
    }
    if (n == 0) return {};
    take(std::string_view(buf.data(), static_cast<size_t>(n)));
    offset += n;
  }
}

Result<void> NewFile::SetMode(unsigned mode) {
  if (!file_.Valid()) return std::unexpected(SysError("chmod", path_, EBADF));
  if (::fchmod(static_cast<int>(file_.Get()), static_cast<mode_t>(mode)) != 0) {
    return std::unexpected(SysError("chmod", path_, errno));
  }
  return {};
}

Result<void> NewFile::PutInPlace(const std::string& target) {
  if (Result<void> done = Finish(); !done) return done;
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    return std::unexpected(SysError("rename", target, errno));
  }
  keep_ = true;  // it is the target now
  internal::SyncDirectoryOf(target);
  return {};
}

}  // namespace kivo::platform
