/*
 * Runs OneShotEvent and WaitForFirst against the real clock and real threads. Waits meant to time
 * out get 10 ms; waits meant to be ended by another thread's Notify get a minute, so a lost
 * wake-up there fails an expectation rather than hanging.
 */
#include "platform/one_shot_event.h"

#include <gtest/gtest.h>

#include <thread>

namespace kivo::platform {
namespace {

using std::chrono::milliseconds;

TEST(OneShotEvent, StaysSetOnceNotified) {
  OneShotEvent s;
  EXPECT_FALSE(s.IsSet());
  EXPECT_FALSE(s.WaitUntil(OneShotEvent::Clock::now() + milliseconds(10)));
  s.Notify();
  s.Notify();
  EXPECT_TRUE(s.IsSet());
  // This deadline is already due, so a set event must win over an expired deadline.
  EXPECT_TRUE(s.WaitUntil(OneShotEvent::Clock::now()));
  s.Wait();
}

TEST(OneShotEvent, WaitForFirstReportsWhichSignalFired) {
  OneShotEvent a, b, c;
  auto soon = [] { return OneShotEvent::Clock::now() + milliseconds(10); };
  EXPECT_EQ(WaitForFirst({&a, nullptr, &b}, soon()), std::nullopt);

  std::thread t([&] { b.Notify(); });
  // Notify may run before or during this wait; both orders must give index 1.
  auto first = WaitForFirst({&a, &b, &c}, OneShotEvent::Clock::now() + milliseconds(60000));
  t.join();
  EXPECT_EQ(first, 1u);

  // Several set: the first in list order; a null entry keeps its place.
  c.Notify();
  EXPECT_EQ(WaitForFirst({nullptr, &c, &b}, soon()), 1u);
  EXPECT_EQ(WaitForFirst({&b, &c}, soon()), 0u);
}

TEST(OneShotEvent, ManyWaitersWakeOnOneNotify) {
  OneShotEvent go, never;
  std::vector<std::thread> waiters;
  std::atomic<int> woken{0};
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      // A timeout yields nullopt, which leaves woken below 4.
      if (WaitForFirst({&never, &go}, OneShotEvent::Clock::now() + milliseconds(60000)) == 1u)
        ++woken;
    });
  }
  go.Notify();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woken.load(), 4);
}

}  // namespace
}  // namespace kivo::platform
