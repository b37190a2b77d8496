// A small Windows program that the process tests start in Chrome's place.
//   child echo ARGS...  writes each argument (UTF-8) on a line of its own
//                       to standard error, then ends
//   child sleep         sleeps for a minute
//   child spawn         starts "child sleep" as its own child, writes that
//                       child's process id to standard error, then sleeps
//   child pid-sleep     writes its own process id to standard error, then
//                       sleeps
//   child abandon [release]
//                       starts "child pid-sleep" with Process::Start,
//                       passes its process id on to standard error,
//                       releases it when asked, then ends itself abruptly
//                       (TerminateProcess: no clean-up runs), as a crashed
//                       kivo would
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/process.h"

namespace {

void writeErr(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::string narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"echo") {
    for (int i = 2; i < argc; ++i) writeErr(narrow(argv[i]) + "\n");
    return 0;
  }
  if (mode == L"pid-sleep") writeErr(std::to_string(GetCurrentProcessId()) + "\n");
  if (mode == L"abandon") {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto pipe = kivo::platform::Pipe::Make();
    if (!pipe) return 2;
    auto child = kivo::platform::Process::Start(narrow(self), {"pid-sleep"}, *pipe);
    if (!child) return 2;
    std::string line;
    char c = 0;
    while (c != '\n') {
      auto n = pipe->Read(&c, 1);
      if (!n || *n == 0) return 2;
      line.push_back(c);
    }
    writeErr(line);
    if (argc > 2 && std::wstring(argv[2]) == L"release") child->Release();
    TerminateProcess(GetCurrentProcess(), 3);
  }
  if (mode == L"spawn") {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      return 2;
    }
    writeErr(std::to_string(pi.dwProcessId) + "\n");
  }
  Sleep(60000);
  return 0;
}
