// POSIX implementation of the paths and plain file operations.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files_internal.h"
#include "platform/sys_error.h"

namespace kivo::platform {

// An empty `a` yields `b` alone, so that no leading slash turns a relative path into an absolute
// one.
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

// "/usr/bin" gives "/usr", "/x" gives "/" and "x" gives ".".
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
  // Parents come first, since mkdir makes one level only. For "a/b/" the parent is "a/b", so the
  // recursion creates the directory and the outer mkdir meets EEXIST.
  std::string parent = DirName(dir);
  if (parent != dir && parent != "." && parent != "/") {
    Result<void> r = MakeDirs(parent, mode);
    if (!r) return r;
  }
  // Another process may create `dir` after the stat above, so EEXIST counts as success.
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
      // Saved before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return std::unexpected(SysError("read", path, err));
    }
    // Zero bytes is the end of the file; a short read just goes round again.
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(data));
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
  // lstat rather than stat, so a link to a directory is unlinked below and its target is never
  // entered.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      // The names are gathered and the directory closed before descending, so a deep tree doesn't
      // hold one descriptor per level and nothing is removed while readdir is still running.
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
  // Only ENOENT proves the path is gone; any other lstat error returns false, and RemoveTree tries
  // again.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void RemoveFilesStartingWith(const std::string& pathPrefix) {
  size_t slash = pathPrefix.rfind('/');
  std::string_view namePrefix = slash == std::string::npos
                                    ? std::string_view(pathPrefix)
                                    : std::string_view(pathPrefix).substr(slash + 1);
  // Keeps the trailing slash: "/usr/bin/kivo.tmp-" splits into "/usr/bin/" and "kivo.tmp-", so a
  // matching name can be appended directly. Without a slash it is empty and "." is opened instead.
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

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // Directories can carry execute bits too, hence the regular file test. stat follows links, so a
  // link to a program passes.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// fsync on the directory makes the entries changed in it durable.
bool internal::NamesOpenFile(const std::string& path, const OwnedHandle& file) {
  struct stat held {
  }, named{};
  // Inode numbers are unique only within one device, so both fields must match. A link has an
  // inode of its own and therefore doesn't match the file it points to.
  return ::fstat(static_cast<int>(file.Get()), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void internal::SyncDirectoryOf(const std::string& path) {
  int dirfd = ::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: a directory that can't be opened is skipped and the caller isn't told.
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

}  // namespace kivo::platform
