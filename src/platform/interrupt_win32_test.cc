// Windows only: the console control handler of the interrupt watcher,
// called as the console calls it (see interrupt_internal.h for why).
#include "platform/interrupt.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/interrupt_internal.h"

namespace kivo::platform {
namespace {

// Waits up to 5 seconds for `calls` to reach `want`.
bool reaches(const std::atomic<int>& calls, int want) {
  for (int i = 0; i < 500 && calls.load() < want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return calls.load() >= want;
}

TEST(InterruptWatcher, TakesStopEventsWhileItLivesAndLeavesThemToTheConsoleAfter) {
  struct Case {
    const char* name;
    DWORD type;
    bool stopRequest;
  } cases[] = {
      {"Ctrl-C", CTRL_C_EVENT, true},
      {"Ctrl-Break", CTRL_BREAK_EVENT, true},
      {"some other event", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    {
      auto watcher = InterruptWatcher::Start([&] { ++calls; });
      ASSERT_TRUE(watcher) << watcher.error().Message();
      EXPECT_EQ(internal::HandleConsoleControl(c.type), c.stopRequest);
      if (c.stopRequest) {
        EXPECT_TRUE(reaches(calls, 1)) << "no call came";
        // A second request makes a second call: each Ctrl-C counts.
        EXPECT_TRUE(internal::HandleConsoleControl(c.type));
        EXPECT_TRUE(reaches(calls, 2)) << "no second call came";
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(calls.load(), 0);
      }
    }
    // Gone: the console's default (ending the process) applies again.
    int before = calls.load();
    EXPECT_FALSE(internal::HandleConsoleControl(c.type));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), before);
  }
}

// Windows ends the process as soon as the handler returns from these (or
// after a few seconds), so the handler holds on until the guarded work has
// cleaned up, which it reports by destroying the watcher.
TEST(InterruptWatcher, HoldsTheEndOfTheProcessUntilTheWatcherIsGone) {
  struct Case {
    const char* name;
    DWORD type;
  } cases[] = {
      {"console closed", CTRL_CLOSE_EVENT},
      {"logoff", CTRL_LOGOFF_EVENT},
      {"shutdown", CTRL_SHUTDOWN_EVENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false}, taken{false};
    std::thread console;
    {
      auto watcher = InterruptWatcher::Start([&] { ++calls; });
      ASSERT_TRUE(watcher) << watcher.error().Message();
      // The console runs the handler on a thread of its own.
      console = std::thread([&] {
        taken = internal::HandleConsoleControl(c.type);
        returned = true;
      });
      EXPECT_TRUE(reaches(calls, 1)) << "no call came";
      // The clean-up runs now; the handler must not let the process end.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(returned.load()) << "the handler returned before the clean-up was done";
    }
    auto gone = std::chrono::steady_clock::now();
    console.join();
    EXPECT_TRUE(taken.load());
    EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::seconds(1))
        << "the handler stayed after the watcher was gone";
    EXPECT_FALSE(internal::HandleConsoleControl(c.type)) << "no watcher: the console's default";
  }
}

TEST(InterruptWatcher, HoldsTheEndOfTheProcessOnlyAFewSeconds) {
  std::atomic<int> calls{0};
  auto watcher = InterruptWatcher::Start([&] { ++calls; });
  ASSERT_TRUE(watcher) << watcher.error().Message();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(internal::HandleConsoleControl(CTRL_CLOSE_EVENT));
  auto held = std::chrono::steady_clock::now() - start;
  EXPECT_GE(held, internal::kEndingWait - std::chrono::milliseconds(50));
  // Windows itself ends the process 5 seconds after a close or shutdown.
  EXPECT_LT(held, std::chrono::seconds(5));
  EXPECT_EQ(calls.load(), 1);
}

// Requests come from the console's threads at any moment, also while a
// watcher is being destroyed and the next one started: every request the
// handler takes makes exactly one call, and none goes to a watcher that is
// gone.
TEST(InterruptWatcher, EveryTakenRequestMakesOneCallWhileWatchersComeAndGo) {
  std::atomic<int> calls{0};
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> consoles;
  for (int i = 0; i < 2; ++i) {
    consoles.emplace_back([&] {
      while (!stop.load()) {
        if (internal::HandleConsoleControl(CTRL_C_EVENT)) ++taken;
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    auto watcher = InterruptWatcher::Start([&] { ++calls; });
    ASSERT_TRUE(watcher) << watcher.error().Message();
    std::this_thread::yield();
  }
  stop = true;
  for (auto& t : consoles) t.join();
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(calls.load(), taken.load());
}

}  // namespace
}  // namespace kivo::platform
