// Windows implementation of the file-system facilities. Every path is UTF-8
// inside kivo and opened through the wide-character API.
//
// Windows has no permission bits. What a mode without group or other bits
// means on POSIX (only the owner may read or write) is given by an explicit,
// protected security descriptor: full access for the current user, SYSTEM
// and the Administrators group (the same principals a user's profile folder
// admits), nothing inherited from the parent folder.
#include "platform/files.h"

#include <windows.h>
#include <sddl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/files_internal.h"
#include "platform/random.h"
#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The current user's SID as text ("S-1-5-21-..."), or empty.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buf(size);
  std::wstring out;
  if (size != 0 && ::GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) {
      out = text;
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return out;
}

// Security attributes that admit only the current user, SYSTEM and
// Administrators; `inherit` makes the entries pass on to what a directory
// will hold. Freed by the destructor.
class PrivateSecurity {
 public:
  PrivateSecurity(bool privateOnly, bool inherit) {
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
    attributes_.lpSecurityDescriptor = nullptr;
    if (!privateOnly) return;
    std::wstring sid = currentUserSid();
    if (sid.empty()) return;
    std::wstring flags = inherit ? L"OICI" : L"";
    // "P": protected, so nothing is inherited from the parent folder.
    std::wstring sddl = L"D:P(A;" + flags + L";FA;;;" + sid + L")(A;" + flags + L";FA;;;SY)(A;" +
                        flags + L";FA;;;BA)";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                               nullptr)) {
      attributes_.lpSecurityDescriptor = sd;
      ok_ = true;
    }
  }
  ~PrivateSecurity() {
    if (attributes_.lpSecurityDescriptor != nullptr) ::LocalFree(attributes_.lpSecurityDescriptor);
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  SECURITY_ATTRIBUTES* Get() { return &attributes_; }
  // False when a private descriptor was asked for but could not be made.
  bool Failed(bool privateOnly) const { return privateOnly && !ok_; }

 private:
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

// Group and other bits absent: the file is for its owner alone.
bool ownerOnly(unsigned mode) { return (mode & 077) == 0; }

bool isMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_NAME || code == ERROR_DIRECTORY;
}

HANDLE native(const OwnedHandle& h) { return reinterpret_cast<HANDLE>(h.Get()); }

// Deletes a file, read-only or not; failures are ignored (an executable
// still running cannot go, and will at a later start).
void removeQuietly(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  ::DeleteFileW(path.c_str());
}

// One pass of removing `path` and everything under it.
void removeOnce(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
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
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") removeOnce(path + L"\\" + name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

Result<std::string> HomeDir() {
  std::optional<std::string> home = GetEnv("USERPROFILE");
  if (!home || home->empty()) return Fail("%userprofile% is not defined");
  return *home;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (!isSeparator(out.back())) out.push_back('\\');
  out.append(b);
  return out;
}

std::string DirName(std::string_view path) {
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
  std::string parent = DirName(dir);
  if (parent != dir && parent != "." &&
      !(parent.size() <= 3 && parent.size() >= 2 && parent[1] == ':') &&
      !(parent.size() == 1 && isSeparator(parent[0]))) {
    Result<void> r = MakeDirs(parent, mode);
    if (!r) return r;
  }
  PrivateSecurity security(ownerOnly(mode), true);
  if (security.Failed(ownerOnly(mode))) {
    return Fail("mkdir " + dir + ": cannot make a private security descriptor");
  }
  if (!::CreateDirectoryW(wide.c_str(), security.Get())) {
    DWORD err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return std::unexpected(WinError("mkdir", dir, err));
  }
  return {};
}

Result<std::optional<std::string>> ReadFile(const std::string& path) {
  HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    if (isMissing(err)) return std::optional<std::string>();
    return std::unexpected(WinError("open", path, err));
  }
  OwnedHandle owner(reinterpret_cast<OwnedHandle::Native>(h));
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      return std::unexpected(WinError("read", path, ::GetLastError()));
    }
    if (n == 0) break;
    data.append(buf, n);
  }
  return std::optional<std::string>(std::move(data));
}

Result<NewFile> NewFile::Create(std::string path, unsigned mode, bool exclusive) {
  PrivateSecurity security(ownerOnly(mode), false);
  if (security.Failed(ownerOnly(mode))) {
    return Fail("open " + path + ": cannot make a private security descriptor");
  }
  // No sharing: nobody else opens the file while it is being written and
  // checked. FILE_FLAG_OPEN_REPARSE_POINT: a link at `path` is never
  // opened through (CREATE_NEW already refuses any existing name).
  HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, security.Get(),
                           exclusive ? CREATE_NEW : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(WinError("open", path, ::GetLastError()));
  return NewFile(std::move(path), OwnedHandle(reinterpret_cast<OwnedHandle::Native>(h)));
}

NewFile::~NewFile() {
  file_.Close();
  if (!keep_ && !path_.empty()) ::DeleteFileW(Widen(path_).c_str());
}

Result<void> NewFile::Write(std::string_view data) {
  if (writeError_) return std::unexpected(*writeError_);
  if (!file_.Valid()) return std::unexpected(WinError("write", path_, ERROR_INVALID_HANDLE));
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(data.size() < (1u << 30) ? data.size() : (1u << 30));
    DWORD written = 0;
    if (!::WriteFile(native(file_), data.data(), chunk, &written, nullptr)) {
      writeError_ = WinError("write", path_, ::GetLastError());
      return std::unexpected(*writeError_);
    }
    data.remove_prefix(written);
  }
  return {};
}

Result<void> NewFile::Finish() {
  if (writeError_) return std::unexpected(*writeError_);
  if (!file_.Valid()) return {};
  if (!::FlushFileBuffers(native(file_))) {
    DWORD err = ::GetLastError();
    file_.Close();
    return std::unexpected(WinError("write", path_, err));
  }
  HANDLE h = reinterpret_cast<HANDLE>(file_.Release());
  if (!::CloseHandle(h)) return std::unexpected(WinError("close", path_, ::GetLastError()));
  return {};
}

Result<void> NewFile::ReadBack(const std::function<void(std::string_view)>& take) const {
  if (!file_.Valid()) return std::unexpected(WinError("read", path_, ERROR_INVALID_HANDLE));
  // A read at an offset still moves the file pointer of a handle opened
  // for synchronous use: put it back where the writing left it.
  LARGE_INTEGER zero{}, writingAt{};
  if (!::SetFilePointerEx(native(file_), zero, &writingAt, FILE_CURRENT)) {
    return std::unexpected(WinError("read", path_, ::GetLastError()));
  }
  struct Restore {
    HANDLE h;
    LARGE_INTEGER at;
    ~Restore() { ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN); }
  } restore{native(file_), writingAt};
  std::string buf(1 << 16, '\0');
  unsigned long long offset = 0;
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(native(file_), buf.data(), static_cast<DWORD>(buf.size()), &n, &at)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) return {};
      return std::unexpected(WinError("read", path_, err));
    }
    if (n == 0) return {};
    take(std::string_view(buf.data(), n));
    offset += n;
  }
}

// No permission bits on Windows (see Chmod).
Result<void> NewFile::SetMode(unsigned) { return {}; }

Result<void> NewFile::ReplaceExecutable(const std::string& exe) {
  if (Result<void> done = Finish(); !done) return done;
  // A running executable cannot be replaced or removed, but it can be
  // renamed: it is moved aside under a name of its own, so that an older
  // one still running (or read-only) never stands in the way.
  bool keepNew = false;
  Result<void> replaced = internal::ReplaceByMovingAside(
      path_, exe, exe + ".old-" + internal::RandomSuffix(),
      [](const std::string& from, const std::string& to) -> Result<void> {
        if (!::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
          return std::unexpected(WinError("rename " + from, to, ::GetLastError()));
        }
        return {};
      },
      keepNew);
  if (replaced || keepNew) keep_ = true;
  return replaced;
}

Result<void> NewFile::PutInPlace(const std::string& target) {
  if (Result<void> done = Finish(); !done) return done;
  if (!::MoveFileExW(Widen(path_).c_str(), Widen(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(WinError("rename", target, ::GetLastError()));
  }
  keep_ = true;  // it is the target now
  return {};
}

Result<void> RemoveFile(const std::string& path) {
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

Result<void> Rename(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(WinError("rename " + from, to, ::GetLastError()));
  }
  return {};
}

// Windows has no permission bits; what they protect on POSIX is given by
// the security descriptors above, and any file may be run.
Result<void> Chmod(const std::string&, unsigned) { return {}; }

Result<std::string> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Fail("executable path: " + WinErrorText(::GetLastError()));
    if (n < buf.size()) return Narrow(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return Fail("executable path: path too long");
    buf.resize(buf.size() * 2);
  }
}

void RemoveFilesStartingWith(const std::string& pathPrefix) {
  size_t slash = pathPrefix.find_last_of("\\/");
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
  for (const std::wstring& path : matches) removeQuietly(path);
}

void RemoveReplacedExecutable(const std::string& exe) {
  RemoveFilesStartingWith(exe + ".old-");
  // The one name that builds before this one used.
  removeQuietly(Widen(exe + ".old"));
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
  std::string dir = Narrow(std::wstring_view(buf, n));
  while (dir.size() > 3 && isSeparator(dir.back())) dir.pop_back();
  return dir;
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  PrivateSecurity security(true, true);
  std::string path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = JoinPath(TempDir(), std::string(prefix) + internal::RandomSuffix());
    if (::CreateDirectoryW(Widen(path).c_str(), security.Get())) return path;
    DWORD err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return std::unexpected(WinError("mkdtemp", path, err));
  }
  return std::unexpected(WinError("mkdtemp", path, ERROR_ALREADY_EXISTS));
}

bool IsExecutableFile(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> GetEnv(const char* name) {
  std::wstring wideName = Widen(name);
  ::SetLastError(ERROR_SUCCESS);
  DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(n);
  return Narrow(value);
}

}  // namespace kivo::platform
