// RunProcess on Windows: CreateProcessW with a UTF-16 environment block of
// exactly the given variables, output and error on pipes read by threads.
#include "testing/process/run_process.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/process_args.h"

namespace kivo::testing {
namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Reads `h` to its end into `dest`; with `limit`, stops and closes after
// that many bytes, as a reader that goes away would. `onMore`, when set, is
// called with `dest` after each piece.
void drain(HANDLE h, std::string& dest, std::optional<size_t> limit,
           const std::function<void(const std::string&)>& onMore = {}) {
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr) || n == 0) break;
    dest.append(buf, n);
    if (limit && dest.size() >= *limit) {
      dest.resize(*limit);
      break;
    }
    if (onMore) onMore(dest);
  }
  CloseHandle(h);
}

}  // namespace

std::string HomeVariable() { return "USERPROFILE"; }

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         std::optional<size_t> stdoutCloseAfter,
                         const std::function<void(int pid, const std::string& out)>& onOutput,
                         const ProcessLimits& limits) {
  // The limits are POSIX-only.
  (void)limits;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) return {};
  if (!CreatePipe(&errRead, &errWrite, &inheritable, 0)) return {};
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);

  // Windows wants the block sorted by name; SystemRoot keeps the system's
  // own DLLs loadable.
  std::map<std::wstring, std::wstring> vars;
  for (const auto& [k, v] : env) vars[widen(k)] = widen(v);
  wchar_t root[MAX_PATH];
  DWORD rootLen = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  if (rootLen > 0 && rootLen < MAX_PATH && !vars.count(L"SystemRoot")) vars[L"SystemRoot"] = root;
  std::wstring block;
  for (const auto& [k, v] : vars) block += k + L"=" + v + L'\0';
  block += L'\0';

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  std::wstring commandLine = widen(platform::QuoteCommandLine(program, args));
  PROCESS_INFORMATION pi{};
  // A child that is watched while it runs shares this console, in a process
  // group of its own, so that SendInterrupt reaches it and nothing else;
  // other children get no console at all.
  DWORD flags =
      CREATE_UNICODE_ENVIRONMENT | (onOutput ? CREATE_NEW_PROCESS_GROUP : CREATE_NO_WINDOW);
  // Wine on a busy machine now and then fails a process start that works
  // a moment later; the tests are about kivo, not about that, so a start
  // is tried a few times, and a failure says why in `err`.
  BOOL ok = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
    if (attempt > 0) Sleep(200);
    ok = CreateProcessW(widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        block.data(), nullptr, &si, &pi);
    if (!ok) startError = GetLastError();
  }
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nul);
  ProcessResult result;
  if (!ok) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    result.err = "could not start " + program + ": error " + std::to_string(startError);
    return result;
  }
  std::thread errThread([&] { drain(errRead, result.err, std::nullopt); });
  int pid = static_cast<int>(pi.dwProcessId);
  drain(outRead, result.out, stdoutCloseAfter, [&](const std::string& out) {
    if (onOutput) onOutput(pid, out);
  });
  errThread.join();
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.status = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return result;
}

bool SendInterrupt(int pid) {
  // Ctrl-C cannot be sent to one process group alone; Ctrl-Break can, and
  // the console hands both to the same handlers.
  return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid)) != 0;
}

}  // namespace kivo::testing
