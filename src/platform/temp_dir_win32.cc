// Windows implementation of the temporary folders.
#include "platform/temp_dir.h"

#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/win32_files.h"
#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  // 0 means failure, and a count above 261 (MAX_PATH + 1, the most that fits beside the
  // terminator) means the buffer was too small and holds no path.
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
  // Trailing separators are cut, but three characters always stay: "C:\Temp\" becomes "C:\Temp",
  // while "C:\" remains the drive's root.
  std::string dir = Narrow(std::wstring_view(buf, n));
  while (dir.size() > 3 && isSeparator(dir.back())) dir.pop_back();
  return dir;
}

Result<std::string> MakeTempDir(std::string_view prefix) {
  PrivateSecurity security(true, true);
  std::string path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Result<std::string> suffix = internal::RandomSuffix();
    if (!suffix) return Fail("mkdtemp", suffix.error());
    path = JoinPath(TempDir(), std::string(prefix) + *suffix);
    if (::CreateDirectoryW(Widen(path).c_str(), static_cast<SECURITY_ATTRIBUTES*>(security.Get())))
      return path;
    DWORD err = ::GetLastError();
    // Only a name already taken is worth another random suffix; any other error, such as a missing
    // parent folder, would recur and is returned at once.
    if (err != ERROR_ALREADY_EXISTS) return std::unexpected(WinError("mkdtemp", path, err));
  }
  return std::unexpected(WinError("mkdtemp", path, ERROR_ALREADY_EXISTS));
}

}  // namespace kivo::platform
