// POSIX implementation of the environment: variables as the process got
// them.
#include "platform/env_vars.h"

#include <cstdlib>
#include <string>

namespace kivo::platform {

Result<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Fail("$HOME is not defined");
  return std::string(home);
}

std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace kivo::platform
