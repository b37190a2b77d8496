#include "testing/browser/chromium_wrapper.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/browser/login_environment.h"

namespace kivo::testing {
namespace {

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when gone.
char procState(int pid) {
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return 0;
  return stat[paren + 2];
}

// The parent process id from /proc/<pid>/stat, or 0.
int parentOf(int pid) {
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream rest(stat.substr(paren + 2));
  std::string state;
  int ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

}  // namespace

ChromiumWrapper::ChromiumWrapper(const std::string& body) : path_(dir_.File("chrome")) {
  WriteAll(path_,
           "#!/bin/sh\n"
           "echo $$ > '" +
               dir_.File("pid") +
               "'\n"
               "printf '%s\\n' \"$@\" > '" +
               dir_.File("args") + "'\n" + body + "\n");
  chmod(path_.c_str(), 0755);
}

ChromiumWrapper::~ChromiumWrapper() { Kill(); }

std::string ChromiumWrapper::HeadlessBody() {
  return std::string("exec '") + KIVO_SOURCE_DIR + "/testing/browser/chromium-headless.sh' \"$@\"";
}

std::string ChromiumWrapper::ClosingBody(int seconds) {
  return "exec timeout -s KILL " + std::to_string(seconds) + " '" + KIVO_SOURCE_DIR +
         "/testing/browser/chromium-headless.sh' \"$@\"";
}

std::vector<std::string> ChromiumWrapper::Args() const {
  return RecordedArgs(ReadAll(dir_.File("args")));
}

std::string ChromiumWrapper::UserDataDir() const { return UserDataDirOf(Args()); }

int ChromiumWrapper::pid() const {
  std::string text = ReadAll(dir_.File("pid"));
  return text.empty() ? 0 : std::stoi(text);
}

bool ChromiumWrapper::IsRunning() const {
  int p = pid();
  if (p <= 0) return false;
  char state = procState(p);
  return state != 0 && state != 'Z';
}

void ChromiumWrapper::Kill() {
  int p = pid();
  if (p <= 0) return;
  // Only a child of this test program is ours to kill: while it is not
  // reaped its id cannot have been reused.
  // The login started it as a process group leader: end its helpers too.
  if (IsRunning() && parentOf(p) == getpid()) kill(-p, SIGKILL);
  // The login's exit watcher reaps it; wait until it is gone or a zombie.
  for (int i = 0; i < 500 && IsRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace kivo::testing
