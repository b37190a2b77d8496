// Processes on Windows: CreateProcessW with a command line quoted by the
// rules programs use to split it, error output on a pipe, input and output
// on NUL. The child starts suspended and is put in a job object of its own
// before it runs, so everything it starts is in the job too: Kill ends the
// whole job, the counterpart of a process group on POSIX. Until the child
// is released the job kills on close: when kivo ends without cleaning up
// (a crash, TerminateProcess), Windows closes the job handle and ends the
// child and everything it started with it. Release clears that limit, so a
// released child keeps running after kivo ends.
//
// Should the child not go into the job (AssignProcessToJobObject fails, as
// it does on systems without nested jobs when kivo itself runs in one), the
// job is dropped and Kill ends the child alone with TerminateProcess; an
// empty job would end nothing, and a waiter would wait for ever.
//
// A process handle keeps the process id from being reused, so Kill can
// never reach an unrelated process; the lock only orders Kill after Wait.
#include "platform/process.h"

#include <windows.h>

#include <mutex>
#include <utility>

#include "platform/process_args.h"
#include "platform/process_state.h"
#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

HANDLE native(const OwnedHandle& h) { return reinterpret_cast<HANDLE>(h.Get()); }
OwnedHandle own(HANDLE h) { return OwnedHandle(reinterpret_cast<OwnedHandle::Native>(h)); }

// Sets or clears the job's kill-on-close limit, its only limit.
bool setKillOnClose(HANDLE job, bool on) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = on ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
  return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits) != FALSE;
}

}  // namespace

Result<Pipe> Pipe::Make() {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // Neither end is inheritable; Start hands the write end to one child only.
  if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    return Fail("pipe: " + WinErrorText(::GetLastError()));
  }
  Pipe p;
  p.read_ = own(readEnd);
  p.write_ = own(writeEnd);
  return p;
}

Result<size_t> Pipe::Read(char* out, size_t size) {
  if (!read_.Valid()) return Fail("read pipe: closed");
  DWORD n = 0;
  DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
  if (!::ReadFile(native(read_), out, chunk, &n, nullptr)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE) return size_t{0};  // every writer is gone
    return Fail("read pipe: " + WinErrorText(err));
  }
  return static_cast<size_t>(n);
}

Result<Process> Process::Start(const std::string& program, const std::vector<std::string>& args,
                               Pipe& stderrPipe) {
  std::string context = "fork/exec " + program;
  if (!stderrPipe.write_.Valid()) return Fail(context, Error("no pipe for error output"));

  // Only these two handles are inherited, by this child alone.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul =
      ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return Fail(context, Error(WinErrorText(::GetLastError())));
  OwnedHandle nulOwner = own(nul);
  HANDLE errWrite = native(stderrPipe.write_);
  ::SetHandleInformation(errWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  SIZE_T attrSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::string attrBuf(attrSize, '\0');
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  HANDLE inherit[2] = {nul, errWrite};
  bool haveList = ::InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) &&
                  ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                              sizeof inherit, nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul;
  si.StartupInfo.hStdOutput = nul;
  si.StartupInfo.hStdError = errWrite;
  if (haveList) si.lpAttributeList = attrs;

  std::wstring commandLine = Widen(QuoteCommandLine(program, args));
  std::wstring wideProgram = Widen(program);
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW |
                (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL created = ::CreateProcessW(wideProgram.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                  flags, nullptr, nullptr, &si.StartupInfo, &pi);
  DWORD createError = created ? 0 : ::GetLastError();
  if (haveList) ::DeleteProcThreadAttributeList(attrs);
  // Only the child keeps the write end, so the pipe ends with the child.
  stderrPipe.closeWriteEnd();
  if (!created) return Fail(context, Error(WinErrorText(createError)));

  auto state = std::make_unique<State>();
  state->process = own(pi.hProcess);
  OwnedHandle thread = own(pi.hThread);
  if (HANDLE job = ::CreateJobObjectW(nullptr, nullptr)) {
    OwnedHandle jobOwner = own(job);
    if (setKillOnClose(job, true) && ::AssignProcessToJobObject(job, pi.hProcess)) {
      state->job = std::move(jobOwner);
    }
  }
  ::ResumeThread(pi.hThread);
  Process p;
  p.state_ = std::move(state);
  return p;
}

void Process::State::LetOutliveParent() {
  if (job.Valid()) setKillOnClose(native(job), false);
}

void Process::Wait() {
  if (!state_) return;
  ::WaitForSingleObject(native(state_->process), INFINITE);
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->reaped = true;
}

void Process::Kill() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->reaped) return;
  if (state_->job.Valid()) {
    ::TerminateJobObject(native(state_->job), 1);
  } else {
    ::TerminateProcess(native(state_->process), 1);
  }
}

}  // namespace kivo::platform
