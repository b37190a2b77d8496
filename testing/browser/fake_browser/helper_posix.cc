/*
 * Spawns the helper with posix_spawn and keeps its process id in id_, by which Stop later kills
 * and reaps it.
 */
#include "testing/browser/fake_browser/helper.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kivo::testing {

bool Helper::Start(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // No attributes: the helper keeps this process group.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  id_ = pid;
  return true;
}

void Helper::Stop() {
  if (id_ <= 0) return;
  auto pid = static_cast<pid_t>(id_);
  // Cleared before the kill, so a second Stop returns early instead of signalling an id the system
  // may have reused.
  id_ = 0;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace kivo::testing
