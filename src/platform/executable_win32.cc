// Windows implementation of the running executable and its replacement:
// the running file cannot be replaced or removed, only renamed, so it is
// moved aside and cleared away once nothing runs it.
#include "platform/executable.h"

#include <windows.h>

#include <string>

#include "platform/executable_internal.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/win32_files.h"
#include "platform/win32_text.h"

namespace kivo::platform {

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

Result<FileIdentity> internal::IdentityAt(const std::string& path) {
  // Only the attributes are read; every kind of sharing is allowed, so the
  // open never stands in anyone's way. A link is opened itself, and a
  // directory (backup semantics) is opened too.
  HANDLE h =
      ::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(WinError("stat", path, ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info);
  DWORD err = known ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (!known) return std::unexpected(WinError("stat", path, err ? err : ERROR_BAD_FILE_TYPE));
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Windows offers no handle on the image a process runs from; the file at
// the module's path when the update starts stands for it. A running
// executable cannot be replaced or removed there, only renamed away, so
// the later checks see any file that took its name since.
Result<internal::RunningFile> internal::FindRunningFile() {
  Result<std::string> path = ExecutablePath();
  if (!path) return std::unexpected(path.error());
  Result<FileIdentity> identity = IdentityAt(*path);
  if (!identity) return std::unexpected(identity.error());
  return RunningFile{std::move(*path), *identity};
}

Result<void> ReplaceExecutable(NewFile& file, const std::string& exe) {
  if (Result<void> done = file.Finish(); !done) return done;
  Result<std::string> suffix = internal::RandomSuffix();
  if (!suffix) return std::unexpected(suffix.error());
  // A running executable cannot be replaced or removed, but it can be
  // renamed: it is moved aside under a name of its own, so that an older
  // one still running (or read-only) never stands in the way.
  bool keepNew = false;
  Result<void> replaced = internal::ReplaceByMovingAside(
      file.Path(), exe, exe + ".old-" + *suffix,
      [](const std::string& from, const std::string& to) -> Result<void> {
        if (!::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
          return std::unexpected(WinError("rename " + from, to, ::GetLastError()));
        }
        return {};
      },
      keepNew);
  if (replaced || keepNew) file.Keep();
  return replaced;
}

void RemoveReplacedExecutable(const std::string& exe) {
  RemoveFilesStartingWith(exe + ".old-");
  // The one name that builds before this one used.
  RemoveQuietly(Widen(exe + ".old"));
}

}  // namespace kivo::platform
