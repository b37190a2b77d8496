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

Result<void> ReplaceExecutable(NewFile& file, const std::string& exe) {
  if (Result<void> done = file.Finish(); !done) return done;
  // A running executable cannot be replaced or removed, but it can be
  // renamed: it is moved aside under a name of its own, so that an older
  // one still running (or read-only) never stands in the way.
  bool keepNew = false;
  Result<void> replaced = internal::ReplaceByMovingAside(
      file.Path(), exe, exe + ".old-" + internal::RandomSuffix(),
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
