// POSIX only: signals and fork; the Windows watcher takes console control events instead.
#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kivo::platform {
namespace {

// Runs in a forked child, where no other thread can take the signal: the
// watcher must turn `sig` into a call, and once it is gone the signal must
// end the process as usual. Exits with 1 when the call did not come.
void interruptThenSignalAgain(int sig) {
  std::atomic<int> calls{0};
  {
    auto watcher = InterruptWatcher::Start([&] { ++calls; });
    if (!watcher) _exit(2);
    kill(getpid(), sig);
    for (int i = 0; i < 500 && calls.load() < 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (calls.load() < 1) _exit(1);
  }
  kill(getpid(), sig);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  _exit(3);
}

TEST(InterruptWatcherDeathTest, TurnsStopRequestsIntoCallsWhileItLives) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(interruptThenSignalAgain(sig), ::testing::KilledBySignal(sig), "")
        << strsignal(sig);
  }
}

TEST(InterruptWatcher, RestoresTheSignalMaskOfItsThread) {
  sigset_t before, during, after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  {
    auto watcher = InterruptWatcher::Start([] {});
    ASSERT_TRUE(watcher) << watcher.error().Message();
    pthread_sigmask(SIG_BLOCK, nullptr, &during);
    EXPECT_TRUE(sigismember(&during, SIGINT));
    EXPECT_TRUE(sigismember(&during, SIGTERM));
    EXPECT_TRUE(sigismember(&during, SIGHUP));
  }
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << strsignal(sig);
  }
}

}  // namespace
}  // namespace kivo::platform
