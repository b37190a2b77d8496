// POSIX only: stop requests are signals here (the Windows console events
// are in update_command_win32_test.cc).
// `kivo update` in process, with stop requests watched as in a real run:
// SIGINT, SIGTERM or SIGHUP while the release arrives ends it with "update
// cancelled", the executable as it was and nothing left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testing/process/run_process.h"
#include "testing/process/update_run.h"

namespace kivo::cli {
namespace {

// Runs in a child of its own (a death test), so that the signal reaches
// that process alone; every thread there blocks the stop signals from the
// start but the watcher's, as in a real run. Exits with 0 when the update
// was cancelled cleanly, else says what went wrong and exits with 1.
void updateAndStopWith(int sig) {
  kivo::testing::BlockStopSignals();
  std::string problem = kivo::testing::UpdateAndStop([sig] { ::kill(::getpid(), sig); });
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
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
