// POSIX only: stop requests are signals here (the Windows console events
// are in stop_requests_win32_test.cc).
// What the login and the update rely on: a stop request taken by the
// watcher sets the flag, also when the command ends at that very moment,
// and the flag is still there to be set.
#include "cli/stop_requests.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "testing/process/run_process.h"

namespace kivo::cli {
namespace {

// Runs in a child of its own (a death test), so that the signal reaches
// that process alone. Makes the request, waits until the watcher's thread
// has taken it from the process, then ends the watching at once: the call
// for it may still be on its way. Exits with 0 once the flag, held past
// the end, is set; 1 when it is not; 2 when no watcher started.
void requestAsTheWatcherGoes(int sig) {
  kivo::testing::BlockStopSignals();
  std::shared_ptr<platform::OneShotEvent> flag;
  {
    StopRequests requests(true);
    if (!requests.Watching()) _exit(2);
    flag = requests.Flag();
    ::kill(::getpid(), sig);
    for (int i = 0; i < 5000; ++i) {
      sigset_t pending;
      sigpending(&pending);
      if (!sigismember(&pending, sig)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  _exit(flag->IsSet() ? 0 : 1);
}

TEST(StopRequestsDeathTest, RequestTakenAsTheWatcherGoesLandsInTheFlag) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(requestAsTheWatcherGoes(sig), ::testing::ExitedWithCode(0), "") << strsignal(sig);
  }
}

TEST(StopRequests, WithoutWatchingNothingIsTaken) {
  StopRequests requests(false);
  EXPECT_FALSE(requests.Watching());
  EXPECT_FALSE(requests.Flag()->IsSet());
}

}  // namespace
}  // namespace kivo::cli
