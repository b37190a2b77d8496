// POSIX implementation of the file-system facilities.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// Makes a rename into the directory of `path` durable.
void syncDirectoryOf(const std::string& path) {
  int dirfd = ::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

}  // namespace

Result<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Fail("$HOME is not defined");
  return std::string(home);
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string DirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

Result<void> MakeDirs(const std::string& dir, unsigned mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(SysError("mkdir", dir, ENOTDIR));
  }
  std::string parent = DirName(dir);
  if (parent != dir && parent != "." && parent != "/") {
    Result<void> r = MakeDirs(parent, mode);
    if (!r) return r;
  }
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    return std::unexpected(SysError("mkdir", dir, errno));
  }
  return {};
}

Result<std::optional<std::string>> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return std::unexpected(SysError("open", path, errno));
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(SysError("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(data));
}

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

Result<void> NewFile::ReplaceExecutable(const std::string& exe) {
  // The name must still lead to the file that was written and checked:
  // compared while the file is open, just before the rename.
  if (file_.Valid()) {
    struct stat held {
    }, named{};
    if (::fstat(static_cast<int>(file_.Get()), &held) != 0 || ::lstat(path_.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      return Fail("rename " + path_ + " " + exe + ": the file was replaced meanwhile");
    }
  }
  if (Result<void> done = Finish(); !done) return done;
  if (::rename(path_.c_str(), exe.c_str()) != 0) {
    return std::unexpected(SysError("rename " + path_, exe, errno));
  }
  keep_ = true;  // it is the executable now
  syncDirectoryOf(exe);
  return {};
}

Result<void> NewFile::PutInPlace(const std::string& target) {
  if (Result<void> done = Finish(); !done) return done;
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    return std::unexpected(SysError("rename", target, errno));
  }
  keep_ = true;  // it is the target now
  syncDirectoryOf(target);
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return std::unexpected(SysError("remove", path, errno));
  }
  return {};
}

namespace {

void removeTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(d);
      for (const std::string& name : names) removeTree(path + "/" + name);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

bool internal::RemoveTreeOnce(const std::string& path) {
  removeTree(path);
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

Result<void> Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(SysError("rename " + from, to, errno));
  }
  return {};
}

Result<void> Chmod(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    return std::unexpected(SysError("chmod", path, errno));
  }
  return {};
}

void RemoveReplacedExecutable(const std::string&) {}

void RemoveFilesStartingWith(const std::string& pathPrefix) {
  size_t slash = pathPrefix.rfind('/');
  std::string_view namePrefix = slash == std::string::npos
                                    ? std::string_view(pathPrefix)
                                    : std::string_view(pathPrefix).substr(slash + 1);
  std::string dirPart = pathPrefix.substr(0, pathPrefix.size() - namePrefix.size());
  DIR* d = ::opendir(dirPart.empty() ? "." : dirPart.c_str());
  if (d == nullptr) return;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.starts_with(namePrefix)) matches.push_back(dirPart + std::string(name));
  }
  ::closedir(d);
  // unlink removes a link itself, never what it points to; a directory
  // stays.
  for (const std::string& path : matches) ::unlink(path.c_str());
}

Result<std::string> ExecutablePath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return std::unexpected(SysError("readlink", "/proc/self/exe", errno));
  if (static_cast<size_t>(n) >= buf.size()) return Fail("readlink /proc/self/exe: path too long");
  return std::string(buf.data(), static_cast<size_t>(n));
}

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

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace kivo::platform
