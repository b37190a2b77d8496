// kivo-sandbox: starts the servers, prints where they listen and runs until
// asked to stop (Ctrl-C, a request to terminate, the terminal going away).
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "build_config.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "sandbox/options.h"
#include "sandbox/sandbox.h"

namespace {

// The defaults: the data of the source tree, and the kivo built beside this
// program, signed with the build's sandbox release key.
kivo::sandbox::SandboxOptions defaults() {
  kivo::sandbox::SandboxOptions d;
  d.dataDir = KIVO_SANDBOX_DATA_DIR;
  d.releaseKeyFile = KIVO_SANDBOX_RELEASE_KEY_FILE;
  d.releaseVersion = std::string(kivo::build::kVersion);
  if (auto self = kivo::platform::ExecutablePath()) {
    std::string dir = self->substr(0, self->rfind('/') + 1);
    d.releaseFile = dir + "kivo";
  }
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  kivo::sandbox::SandboxOptions d = defaults();
  auto line = kivo::sandbox::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), d);
  if (!line) {
    std::fprintf(stderr, "error: %s\n", line.error().Message().c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(kivo::sandbox::HelpText(d).c_str(), stdout);
    return 0;
  }
  // A missing release (kivo not built yet) only leaves the download site
  // without a build.
  if (line->options.releaseFile == d.releaseFile &&
      !kivo::platform::ReadFile(d.releaseFile).value_or(std::nullopt)) {
    line->options.releaseFile.clear();
  }
  // The watcher starts before the servers' threads, which so inherit the
  // blocked requests and leave them to it.
  std::mutex mu;
  std::condition_variable cv;
  bool stopRequested = false;
  auto watcher = kivo::platform::InterruptWatcher::Start([&] {
    std::lock_guard<std::mutex> lock(mu);
    stopRequested = true;
    cv.notify_all();
  });
  if (!watcher) {
    std::fprintf(stderr, "error: %s\n", watcher.error().Message().c_str());
    return 1;
  }

  kivo::sandbox::Sandbox sandbox;
  if (auto started = sandbox.Start(line->options); !started) {
    std::fprintf(stderr, "error: %s\n", started.error().Message().c_str());
    return 1;
  }
  std::fputs(kivo::sandbox::StartBanner(sandbox, line->options).c_str(), stdout);
  std::fputs("Press Ctrl-C to stop.\n", stdout);
  std::fflush(stdout);
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return stopRequested; });
  }
  sandbox.Stop();
  std::fputs("kivo-sandbox stopped\n", stdout);
  return 0;
}
