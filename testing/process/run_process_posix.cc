/*
 * Starts a program with fork and execve and gathers its output through two pipes. One poll loop
 * serves both, so a child that fills one pipe cannot block while the parent waits on the other.
 * Only when both pipes are closed is the child reaped and its status and resource use recorded.
 * Stop signals can be sent to it meanwhile or blocked in the calling thread.
 */
#include "testing/process/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kivo::testing {

std::string HomeVariable() { return "HOME"; }

std::string KivoShortLimitBinary() { return KIVO_SHORT_LIMIT_BINARY_PATH; }

std::string KivoUpdateUnderTestBinary() { return KIVO_UPDATE_UNDER_TEST_BINARY_PATH; }

void BlockStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         std::optional<size_t> stdoutCloseAfter,
                         const std::function<void(int pid, const std::string& out)>& onOutput,
                         const ProcessLimits& limits) {
  int outPipe[2], errPipe[2];
  // Close-on-exec drops the original pipe ends at execve, while the dup2 copies on 1 and 2 survive
  // it.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return {};
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // Pointers are taken only after envStrings is complete, since a growing vector may move its
  // strings.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  // All allocation was done before the fork, so the child makes only plain system calls; that
  // matters if another thread held the allocator's lock. A failed execve shows up as status 127.
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (limits.addressSpace > 0) {
      rlimit lim{limits.addressSpace, limits.addressSpace};
      ::setrlimit(RLIMIT_AS, &lim);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  ProcessResult result;
  bool outOpen = true, errOpen = true;
  char buf[65536];
  // The parent has closed its write ends, so a pipe reports its end once the child and any
  // descendants holding it have closed theirs.
  while (outOpen || errOpen) {
    // poll skips negative descriptors, which is how a finished pipe is left out.
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                     {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      std::string& dest = i == 0 ? result.out : result.err;
      if (n <= 0) {
        ::close(fds[i].fd);
        (i == 0 ? outOpen : errOpen) = false;
        continue;
      }
      if (i == 0) result.outBytes += static_cast<size_t>(n);
      // With keepStdout 10 and 8 bytes held, a read of 5 appends 2, while outBytes still grows by
      // 5.
      size_t keep = i == 0 ? limits.keepStdout : SIZE_MAX;
      if (dest.size() < keep)
        dest.append(buf, std::min(static_cast<size_t>(n), keep - dest.size()));
      // Once the read end is closed, the child's next write fails with SIGPIPE or EPIPE. The test
      // looks at kept bytes, so keepStdout must not be smaller than this limit.
      if (i == 0 && stdoutCloseAfter && dest.size() >= *stdoutCloseAfter) {
        dest.resize(*stdoutCloseAfter);
        ::close(outPipe[0]);
        outOpen = false;
      }
      // The child is not reaped until the loop ends, so its pid cannot have been reused when the
      // callback signals it.
      if (i == 0 && onOutput) onOutput(pid, dest);
    }
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.maxRssKiB = usage.ru_maxrss;
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // A child killed by SIGINT, signal 2, gives 130, as a shell would report.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool SendInterrupt(int pid) { return ::kill(pid, SIGINT) == 0; }

}  // namespace kivo::testing
