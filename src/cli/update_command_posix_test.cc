// POSIX only: stop requests are signals here; the Windows console events
// reach the same watcher (see platform/interrupt_win32_test.cc).
// `kivo update` in process, with stop requests watched as in a real run:
// SIGINT, SIGTERM or SIGHUP while the release arrives ends it with "update
// cancelled", the executable as it was and nothing left beside it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "build_config.h"
#include "cli/run.h"
#include "testing/fake_download_site.h"
#include "testing/temp_dir.h"
#include "update/update.h"

namespace kivo::cli {
namespace {

using kivo::testing::FakeDownloadSite;
using kivo::testing::ReadAll;
using kivo::testing::ReleaseKey;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

// Runs in a child of its own (a death test), so that the signal reaches
// that process alone; every thread there blocks the stop signals from the
// start but the watcher's, as in a real run. Exits with 0 when the update
// was cancelled cleanly, else says what went wrong and exits with 1.
void updateAndStopWith(int sig) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  const std::string asset =
      update::AssetName(std::string(build::kOS), std::string(build::kArch));
  ReleaseKey key;
  FakeDownloadSite site;
  site.Serve("/version.txt", 200, "0.9.0");
  site.Publish(asset, "0.9.0", "#!/bin/sh\n" + std::string(1 << 20, '#'), key);
  site.Slow("/releases/" + asset, 4096, std::chrono::milliseconds(50));
  TempDir dir;
  WriteAll(dir.File("kivo"), "old build");

  StringOutput out, err;
  Environment env;
  env.out = &out;
  env.err = &err;
  env.watchInterrupts = true;
  env.update = update::UpdateConfig{
      .updateBase = site.Base(),
      .version = "1.0.0",
      .os = std::string(build::kOS),
      .arch = std::string(build::kArch),
      .publicKey = key.PublicKeyLine(),
      .executablePath = dir.File("kivo"),
      .cancelled = {},
  };
  // The stop request comes once the release is on its way to disk.
  std::thread stopper([&] {
    for (int i = 0; i < 1000; ++i) {
      for (const std::string& name : dir.Names()) {
        if (name.starts_with("kivo.tmp-")) {
          ::kill(::getpid(), sig);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  Result<void> got = Run({"update"}, env);
  stopper.join();
  std::string problem;
  if (got) {
    problem = "the update was not cancelled";
  } else if (got.error().Message() != "update cancelled") {
    problem = "error: " + got.error().Message();
  } else if (ReadAll(dir.File("kivo")) != "old build") {
    problem = "the executable changed";
  } else if (dir.Names() != std::vector<std::string>{"kivo"}) {
    problem = "left beside the executable: " + std::to_string(dir.Names().size() - 1) + " files";
  }
  if (!problem.empty()) {
    fprintf(stderr, "%s\n", problem.c_str());
    _exit(1);
  }
  _exit(0);
}

TEST(UpdateCommandDeathTest, StopRequestCancelsTheUpdateAndLeavesNothing) {
  // The child starts afresh, so that the site's threads are its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(updateAndStopWith(sig), ::testing::ExitedWithCode(0), "") << strsignal(sig);
  }
}

}  // namespace
}  // namespace kivo::cli
