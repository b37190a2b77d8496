// Runs a program to its end and captures what it wrote, for tests of the
// built kivo executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  size_t outBytes = 0;  // all bytes written to standard output, kept or not
  // The child's peak resident size. It includes what the child shared
  // with this process between fork and exec, so compare it with that of a
  // trivial run made the same way.
  long maxRssKiB = 0;
  double cpuSeconds = 0;  // the child's user and system time
};

// Extra limits for RunProcess.
struct ProcessLimits {
  // Keep only this many bytes of standard output (the rest is read and
  // counted, then dropped).
  size_t keepStdout = SIZE_MAX;
  // The child's address-space limit in bytes (RLIMIT_AS); 0: none.
  size_t addressSpace = 0;
};

// Runs `program` with `args` and an environment of exactly `env` (name to
// value), standard input from the null device. When `stdoutCloseAfter` is set,
// standard output is a pipe whose reader stops reading and closes after that
// many bytes, as `| head -c N` would. `onOutput`, when set, is called with
// the child's process id and its standard output so far each time more
// arrives (to signal the child at a chosen moment, say); on Windows such a
// child shares this program's console in a process group of its own, others
// get no console. `limits` adds the limits above (POSIX only).
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         std::optional<size_t> stdoutCloseAfter = std::nullopt,
                         const std::function<void(int pid, const std::string& out)>& onOutput = {},
                         const ProcessLimits& limits = {});

// Asks the child `pid` of RunProcess (one with `onOutput`) to stop as Ctrl-C
// at its terminal does: SIGINT on POSIX, a Ctrl-Break console event to its
// process group on Windows. False when it could not be sent.
bool SendInterrupt(int pid);

// POSIX only: blocks SIGINT, SIGTERM and SIGHUP on the calling thread and
// the threads it starts later, as they are in a run whose stop requests an
// interrupt watcher takes; for a death test's child, so that a stop request
// sent there reaches the watcher alone.
void BlockStopSignals();

// The built kivo executable.
std::string KivoBinary();
// The same built with a request time limit of 2 seconds, for tests only
// (POSIX only).
std::string KivoShortLimitBinary();
// The same taking its download site from KIVO_TEST_UPDATE_BASE and its
// release key from KIVO_TEST_UPDATE_KEY, for tests only (POSIX only).
std::string KivoUpdateUnderTestBinary();

// The environment variable that names the home directory: HOME, or
// USERPROFILE on Windows.
std::string HomeVariable();

}  // namespace kivo::testing
