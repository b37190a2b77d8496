// Text conversions the Windows implementations share: UTF-8 inside kivo,
// UTF-16 at the Windows API, and Windows error codes in kivo's words.
// Included only by *_win32.cc files.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::platform {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);

// The system's description of Windows error `code` (a GetLastError value),
// lower-cased first letter, no trailing period or line break.
std::string WinErrorText(unsigned long code);
// "op path: reason" for Windows error `code`.
Error WinError(const std::string& op, const std::string& path, unsigned long code);

}  // namespace kivo::platform
