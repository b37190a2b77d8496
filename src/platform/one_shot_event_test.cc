#include "login/signal.h"

#include <gtest/gtest.h>

#include <thread>

namespace kivo::login {
namespace {

using std::chrono::milliseconds;

TEST(Signal, StaysSetOnceNotified) {
  Signal s;
  EXPECT_FALSE(s.IsSet());
  EXPECT_FALSE(s.WaitUntil(Signal::Clock::now() + milliseconds(10)));
  s.Notify();
  s.Notify();
  EXPECT_TRUE(s.IsSet());
  EXPECT_TRUE(s.WaitUntil(Signal::Clock::now()));
  s.Wait();
}

TEST(Signal, WaitForFirstReportsWhichSignalFired) {
  Signal a, b, c;
  auto soon = [] { return Signal::Clock::now() + milliseconds(10); };
  EXPECT_EQ(WaitForFirst({&a, nullptr, &b}, soon()), std::nullopt);

  std::thread t([&] { b.Notify(); });
  auto first = WaitForFirst({&a, &b, &c}, Signal::Clock::now() + milliseconds(60000));
  t.join();
  EXPECT_EQ(first, 1u);

  // Several set: the first in list order; a null entry keeps its place.
  c.Notify();
  EXPECT_EQ(WaitForFirst({nullptr, &c, &b}, soon()), 1u);
  EXPECT_EQ(WaitForFirst({&b, &c}, soon()), 0u);
}

TEST(Signal, ManyWaitersWakeOnOneNotify) {
  Signal go, never;
  std::vector<std::thread> waiters;
  std::atomic<int> woken{0};
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForFirst({&never, &go}, Signal::Clock::now() + milliseconds(60000)) == 1u) ++woken;
    });
  }
  go.Notify();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woken.load(), 4);
}

}  // namespace
}  // namespace kivo::login
