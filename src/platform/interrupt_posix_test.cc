// POSIX only: signals and fork; the Windows watcher takes console control events instead.
#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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

// Counts SIGINTs that reach the process once no watcher takes them.
volatile sig_atomic_t handledAfterwards = 0;
void countSignal(int) { handledAfterwards = handledAfterwards + 1; }

// Spends a little time without sleeping: `steps` steps of a few nanoseconds.
void busyWait(int steps) {
  std::atomic<int> sink{0};
  for (int i = 0; i < steps; ++i) sink.fetch_add(1, std::memory_order_relaxed);
}

// Runs in a forked child: thousands of times a watcher starts, one SIGINT
// is sent from another thread and the watcher is destroyed, with the two
// landing in either order and at every distance. Each SIGINT must either
// reach the watcher's callback or, after the watcher, the process's own
// handler; none may vanish in between. Exits 0, or 1 + the round that
// lost its signal (capped) when one did.
void stopRequestsDuringShutdown() {
  struct sigaction count {};
  count.sa_handler = countSignal;
  sigaction(SIGINT, &count, nullptr);
  std::atomic<int> calls{0};
  constexpr int kRounds = 20000;
  for (int round = 0; round < kRounds; ++round) {
    {
      auto watcher = InterruptWatcher::Start([&] { ++calls; });
      if (!watcher) _exit(100);
      int spin = round % 200;
      std::thread sender([spin] {
        busyWait(spin * 7);
        kill(getpid(), SIGINT);
      });
      busyWait((round / 200) % 100 * 13);
      sender.detach();  // the watcher's end must not wait for it
      // The watcher ends here, while the signal may be on its way.
    }
    for (int i = 0; i < 2000 && calls.load() + handledAfterwards < round + 1; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (calls.load() + handledAfterwards != round + 1) _exit(1 + std::min(round, 90));
  }
  _exit(0);
}

TEST(InterruptWatcherDeathTest, NoStopRequestIsLostWhileTheWatcherEnds) {
  EXPECT_EXIT(stopRequestsDuringShutdown(), ::testing::ExitedWithCode(0), "");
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
