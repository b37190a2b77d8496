// Processes over posix_spawn, which reports a failed exec to the parent.
//
// Waiting and killing from different threads is made safe by waiting with
// WNOWAIT first: the child stays a zombie (its id stays taken) until the
// waiter takes the lock and reaps it, and Kill sends its signal only under
// the same lock while the child is not reaped yet. The child's process group
// has the child's id, so it cannot be reused while the child is unreaped
// either.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/process_state.h"
#include "platform/sys_error.h"

extern char** environ;

namespace kivo::platform {
Result<Pipe> Pipe::Make() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail("pipe: " + ErrnoText(errno));
  Pipe p;
  p.read_ = OwnedHandle(fds[0]);
  p.write_ = OwnedHandle(fds[1]);
  return p;
}

Result<size_t> Pipe::Read(char* out, size_t size) {
  if (!read_.Valid()) return Fail("read pipe: closed");
  while (true) {
    ssize_t n = read(static_cast<int>(read_.Get()), out, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail("read pipe: " + ErrnoText(errno));
  }
}

Result<Process> Process::Start(const std::string& program, const std::vector<std::string>& args,
                               Pipe& stderrPipe) {
  std::string context = "fork/exec " + program;
  if (!stderrPipe.write_.Valid()) return Fail(context, Error("no pipe for error output"));
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, static_cast<int>(stderrPipe.write_.Get()), 2);
  // The child leads a process group of its own, so Kill reaches everything
  // it started as well.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // It also starts with no signal blocked and the stop signals at their
  // default action, whatever this thread holds back while it watches for
  // interrupts, so that it can be stopped as any program can; and with
  // SIGPIPE at its default too, which kivo ignores for itself only.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // Only the child keeps the write end, so the pipe ends with the child.
  stderrPipe.closeWriteEnd();
  if (rc != 0) return Fail(context, Error(ErrnoText(rc)));

  Process p;
  p.state_ = std::make_unique<State>();
  p.state_->pid = pid;
  return p;
}

// A process group does not end with its parent: nothing to change.
void Process::State::LetOutliveParent() {}

void Process::Wait() {
  if (!state_) return;
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) break;  // ECHILD: another waiter has reaped it already
  }
  std::lock_guard<std::mutex> lock(state_->mu);
  if (!state_->reaped) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(state_->pid), &status, 0) < 0 && errno == EINTR) {
    }
    state_->reaped = true;
  }
}

void Process::Kill() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mu);
  if (!state_->reaped) kill(-static_cast<pid_t>(state_->pid), SIGKILL);
}

}  // namespace kivo::platform
