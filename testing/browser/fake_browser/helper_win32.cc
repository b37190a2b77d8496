#include "testing/browser/fake_browser/helper.h"

#include <windows.h>

#include "platform/process_args.h"
#include "platform/win32_text.h"

namespace kivo::testing {

bool Helper::Start(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = platform::Widen(platform::QuoteCommandLine(program, args));
  std::wstring wideProgram = platform::Widen(program);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // A child is put in its parent's job by itself; like the browser it gets
  // no console.
  if (!::CreateProcessW(wideProgram.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &si, &pi)) {
    return false;
  }
  ::CloseHandle(pi.hThread);
  id_ = reinterpret_cast<intptr_t>(pi.hProcess);
  return true;
}

void Helper::Stop() {
  if (id_ == 0) return;
  HANDLE process = reinterpret_cast<HANDLE>(id_);
  id_ = 0;
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, INFINITE);
  ::CloseHandle(process);
}

}  // namespace kivo::testing
