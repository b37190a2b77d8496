/*
 * Wraps the Windows text calls so that callers deal in standard strings. Both conversions call the
 * API twice, first to measure and then to fill a string of exactly that size. Error messages are
 * fetched as UTF-16, passed through Narrow, tidied, and put behind the operation and path by
 * WinError.
 */
#include "platform/win32_text.h"

#include <windows.h>

#include <cctype>

namespace kivo::platform {

std::wstring Widen(std::string_view text) {
  // The API treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::string WinErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // No arguments are supplied, so inserts such as %1 must be left as they are. The system
  // allocates the buffer, hence the LocalFree below.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) text = Narrow(std::wstring_view(buffer, n));
  if (buffer != nullptr) ::LocalFree(buffer);
  // "Access is denied.\r\n" ends up as "access is denied".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) return "windows error " + std::to_string(code);
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error WinError(const std::string& op, const std::string& path, unsigned long code) {
  return Error(op + " " + path + ": " + WinErrorText(code));
}

}  // namespace kivo::platform
