// Runs a program to its end and captures what it wrote, for tests of the
// built kivo executable.
#pragma once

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
};

// Runs `program` with `args` and an environment of exactly `env` (name to
// value), standard input from the null device. When `stdoutCloseAfter` is set,
// standard output is a pipe whose reader stops reading and closes after that
// many bytes, as `| head -c N` would. `onOutput`, when set, is called with
// the child's process id and its standard output so far each time more
// arrives (to signal the child at a chosen moment, say).
ProcessResult RunProcess(
    const std::string& program, const std::vector<std::string>& args,
    const std::map<std::string, std::string>& env,
    std::optional<size_t> stdoutCloseAfter = std::nullopt,
    const std::function<void(int pid, const std::string& out)>& onOutput = {});

// The built kivo executable.
std::string KivoBinary();

// The environment variable that names the home directory: HOME, or
// USERPROFILE on Windows.
std::string HomeVariable();

}  // namespace kivo::testing
