// Windows implementation of the environment: variables read through the
// wide-character API, given as UTF-8.
#include "platform/env_vars.h"

#include <windows.h>

#include <string>

#include "platform/win32_text.h"

namespace kivo::platform {

Result<std::string> HomeDir() {
  std::optional<std::string> home = GetEnv("USERPROFILE");
  if (!home || home->empty()) return Fail("%userprofile% is not defined");
  return *home;
}

std::optional<std::string> GetEnv(const char* name) {
  std::wstring wideName = Widen(name);
  ::SetLastError(ERROR_SUCCESS);
  // Without a buffer the call returns the size needed, including the terminating null: 4 for
  // "abc".
  DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    // Zero alone does not mean unset; the error code decides, and clearing it beforehand keeps an
    // older one from being read here.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // On success n leaves out the null, so "abc" shrinks from 4 to 3.
  value.resize(n);
  return Narrow(value);
}

}  // namespace kivo::platform
