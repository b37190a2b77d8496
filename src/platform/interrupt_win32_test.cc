// Windows only: the console control handler of the interrupt watcher,
// called as the console calls it (see interrupt_internal.h for why).
#include "platform/interrupt.h"
#include "platform/interrupt_internal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
      {"console closed", CTRL_CLOSE_EVENT, true},
      {"shutdown", CTRL_SHUTDOWN_EVENT, true},
      {"logoff", CTRL_LOGOFF_EVENT, false},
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

}  // namespace
}  // namespace kivo::platform
