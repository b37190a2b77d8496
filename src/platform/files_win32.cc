// Windows implementation of the paths and plain file operations. Every
// path is UTF-8 inside kivo and opened through the wide-character API.
#include "platform/files.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/files_internal.h"
#include "platform/handle.h"
#include "platform/win32_files.h"
#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Errors that ReadFile and RemoveFile treat as "no such file": the name or a directory on its path
// is missing, the name is malformed, or a part used as a directory isn't one.
bool isMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_DIRECTORY;
}

// One pass of removing `path` and everything under it.
void removeOnce(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Windows refuses to delete a read-only file, so the attribute is cleared first.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  // A directory that is a reparse point (a junction or directory link) doesn't count as one here,
  // so the walk never goes through it into a tree elsewhere.
  bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                   (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (!directory) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      ::RemoveDirectoryW(path.c_str());  // a junction: remove the link only
    } else {
      ::DeleteFileW(path.c_str());
    }
    return;
  }
  WIN32_FIND_DATAW entry;
  // The search handle must be closed before the RemoveDirectoryW below, since an open one can keep
  // the directory from going away.
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      // Following "." or ".." would recurse without end or climb out of the tree.
      if (name != L"." && name != L"..") removeOnce(path + L"\\" + name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  // Either separator at the end of `a` is kept, so "C:/" and "x" give "C:/x", while "C:/x" and "y"
  // give "C:/x\y".
  if (!isSeparator(out.back())) out.push_back('\\');
  out.append(b);
  return out;
}

std::string DirName(std::string_view path) {
  // The last separator of either kind counts, as both may occur in one path.
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos) {
    // "C:name" lies in drive C's current directory.
    if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
    return ".";
  }
  // The root of a drive ("C:\") or of the current drive ("\") keeps its
  // separator.
  if (slash == 0 || (slash == 2 && path[1] == ':')) return std::string(path.substr(0, slash + 1));
  return std::string(path.substr(0, slash));
}

Result<void> MakeDirs(const std::string& dir, unsigned mode) {
  std::wstring wide = Widen(dir);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return std::unexpected(WinError("mkdir", dir, ERROR_DIRECTORY));
  }
  // The recursion stops at ".", a drive ("C:" or "C:\") or a lone separator, none of which can be
  // created. For "C:\a\b" the parent "C:\a" is made first; its own parent "C:\" has three
  // characters and a colon, so it ends there.
  std::string parent = DirName(dir);
  if (parent != dir && parent != "." &&
      !(parent.size() <= 3 && parent.size() >= 2 && parent[1] == ':') &&
      !(parent.size() == 1 && isSeparator(parent[0]))) {
    Result<void> r = MakeDirs(parent, mode);
    if (!r) return r;
  }
  // Built before the directory is created and passed to CreateDirectoryW, so the access rules hold
  // from the first moment. If it can't be built, nothing is created here.
  PrivateSecurity security(OwnerOnly(mode), true);
  if (security.Failed()) {
    return Fail("mkdir " + dir + ": cannot make a private security descriptor");
  }
  if (!::CreateDirectoryW(wide.c_str(), static_cast<SECURITY_ATTRIBUTES*>(security.Get()))) {
    DWORD err = ::GetLastError();
    // Another process may have created it since the attribute check; that is success.
    if (err != ERROR_ALREADY_EXISTS) return std::unexpected(WinError("mkdir", dir, err));
  }
  return {};
}

Result<std::optional<std::string>> ReadFile(const std::string& path) {
  // Sharing everything lets other processes read, write, rename or delete the file while it is
  // open here.
  HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    if (isMissing(err)) return std::optional<std::string>();
    return std::unexpected(WinError("open", path, err));
  }
  // Closes `h` on every return below, including the error path, where GetLastError has already
  // been read by then.
  OwnedHandle owner(reinterpret_cast<OwnedHandle::Native>(h));
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    // The leading :: picks the Windows call; without it the name would find this function.
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      return std::unexpected(WinError("read", path, ::GetLastError()));
    }
    if (n == 0) break;
    data.append(buf, n);
  }
  return std::optional<std::string>(std::move(data));
}

Result<void> RemoveFile(const std::string& path) {
  // Unlike removeOnce, this leaves the read-only attribute alone, so such a file is reported as an
  // error.
  if (!::DeleteFileW(Widen(path).c_str())) {
    DWORD err = ::GetLastError();
    if (!isMissing(err)) return std::unexpected(WinError("remove", path, err));
  }
  return {};
}

bool internal::RemoveTreeOnce(const std::string& path) {
  std::wstring wide = Widen(path);
  removeOnce(wide);
  return ::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void RemoveFilesStartingWith(const std::string& pathPrefix) {
  size_t slash = pathPrefix.find_last_of("\\/");
  // Keeps the separator: "C:\bin\kivo.tmp-" gives "C:\bin\" and the name prefix "kivo.tmp-". With
  // no separator it stays empty and the search runs in the current directory.
  std::string dirPart = slash == std::string::npos ? "" : pathPrefix.substr(0, slash + 1);
  std::wstring namePrefix = Widen(pathPrefix.substr(dirPart.size()));
  std::wstring wideDir = Widen(dirPart);
  std::vector<std::wstring> matches;
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW((wideDir + namePrefix + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = entry.cFileName;
    // The pattern also matches short 8.3 names; only the real name counts.
    if (name.starts_with(namePrefix) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      matches.push_back(wideDir + name);
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  // Deleting starts only after the search has ended, so it can't disturb the listing.
  for (const std::wstring& path : matches) RemoveQuietly(path);
}

bool IsExecutableFile(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  // Checks only that the path exists and isn't a directory; the extension plays no part.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace kivo::platform
