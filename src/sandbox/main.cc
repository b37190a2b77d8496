// kivo-sandbox: starts the servers, prints where they listen and runs until
// SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "platform/files.h"
#include "sandbox/options.h"
#include "sandbox/sandbox.h"

namespace {

// Set by the signal handler: the one thing a handler may safely touch.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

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
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);

  kivo::sandbox::Sandbox sandbox;
  if (auto started = sandbox.Start(line->options); !started) {
    std::fprintf(stderr, "error: %s\n", started.error().Message().c_str());
    return 1;
  }
  std::fputs(kivo::sandbox::StartBanner(sandbox, line->options).c_str(), stdout);
  std::fputs("Press Ctrl-C to stop.\n", stdout);
  std::fflush(stdout);
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sandbox.Stop();
  std::fputs("kivo-sandbox stopped\n", stdout);
  return 0;
}
