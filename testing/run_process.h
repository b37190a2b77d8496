// Runs a program to its end and captures what it wrote, for tests of the
// built kivo executable.
#pragma once

#include <cstddef>
#include <cstdint>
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
// value), standard input from /dev/null. When `stdoutCloseAfter` is set,
// standard output is a pipe whose reader stops reading and closes after that
// many bytes, as `| head -c N` would.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         std::optional<size_t> stdoutCloseAfter = std::nullopt,
                         const ProcessLimits& limits = {});

// The built kivo executable.
std::string KivoBinary();
// The same built with a request time limit of 2 seconds, for tests only.
std::string KivoShortLimitBinary();

}  // namespace kivo::testing
