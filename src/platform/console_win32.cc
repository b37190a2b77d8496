// Standard streams and the command line on Windows.
//
// Standard output and error are put in binary mode, so the C runtime adds no
// carriage returns, and kivo writes with WriteFile anyway: the bytes reach a
// pipe or file as they are. A console window is the exception: there the
// text is converted from UTF-8 and written with WriteConsoleW, so that
// non-ASCII names show whatever the console's code page. A write to a pipe
// whose reader has gone fails (ERROR_NO_DATA / ERROR_BROKEN_PIPE) without
// ending the process; the failure is ignored, as on POSIX.
#include "platform/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

// Length of the incomplete UTF-8 sequence at the end of `text`, 0 when the
// text ends on a whole character.
size_t cutSequence(std::string_view text) {
  size_t n = text.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

void StdOutput::Write(std::string_view text) {
  if (broken_ || text.empty()) return;
  HANDLE h = ::GetStdHandle(stream_ == StdStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    broken_ = true;
    return;
  }
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    std::string whole = pending_ + std::string(text);
    size_t cut = cutSequence(whole);
    pending_ = whole.substr(whole.size() - cut);
    std::wstring wide = Widen(std::string_view(whole).substr(0, whole.size() - cut));
    const wchar_t* p = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
      if (!::WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) {
        broken_ = true;
        return;
      }
      p += written;
      left -= written;
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(text.size() < (1u << 30) ? text.size() : (1u << 30));
    if (!::WriteFile(h, text.data(), chunk, &written, nullptr)) {
      broken_ = true;  // nothing more will get through; stop trying
      return;
    }
    text.remove_prefix(written);
  }
}

void PrepareStdStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
}

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(Narrow(argv[i]));
  ::LocalFree(argv);
  return out;
}

}  // namespace kivo::platform
