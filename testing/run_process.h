// Runs a program to its end and captures what it wrote, for tests of the
// built kivo executable.
#pragma once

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
// many bytes, as `| head -c N` would.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         std::optional<size_t> stdoutCloseAfter = std::nullopt);

// The built kivo executable.
std::string KivoBinary();

// The environment variable that names the home directory: HOME, or
// USERPROFILE on Windows.
std::string HomeVariable();

}  // namespace kivo::testing
