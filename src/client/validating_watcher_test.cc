#include "client/validating_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/client.h"
#include "testing/servers/fake_service.h"

namespace kivo::client {
namespace {

using kivo::sandbox::ScriptedReply;
using kivo::testing::FakeService;

// A valid JSON array of about `bytes` bytes.
std::string bigArray(size_t bytes) {
  std::string s = "[";
  while (s.size() < bytes) s += "{\"id\":12345,\"note\":\"x & y\",\"tags\":[]},";
  s.back() = ']';
  return s;
}

TEST(ValidatingWatcher, BigBodiesAreCheckedWhileTheyArrive) {
  FakeService service;
  Client client("t", "c", "u", service.LoopbackEndpoints());
  std::string valid = bigArray(3 << 20);
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::optional<bool> verdict;
    // clang-format off
  } cases[] = {
      {"valid", valid, 200, true},
      {"broken at the end", valid.substr(0, valid.size() - 1), 200, false},
      {"broken at the start", "x" + valid, 200, false},
      {"trailing garbage", valid + " ]", 200, false},
      {"small bodies are left to the caller", "[1,2]", 200, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScriptedReply reply;
    reply.body = c.body;
    reply.status = c.status;
    service.SetReply("/big", reply);
    Result<RawJson> got = client.Get("/big");
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->textValid, c.verdict) << c.name;
    EXPECT_EQ(got->text.size(), c.body.size()) << c.name;
  }
}

TEST(ValidatingWatcher, VerdictOnlyForTheWholeJudgedBody) {
  std::string text = "[1,2,3]";
  text.resize(ValidatingWatcher::kMinSize, ' ');
  struct Case {
    const char* name;
    long status;
    size_t received;   // bytes reported before the stop
    size_t finalSize;  // the body's length once the transfer is over
    std::optional<bool> verdict;
    // clang-format off
  } cases[] = {
      {"whole", 200, text.size(), text.size(), true},
      {"stopped before the body was whole", 200, 100, text.size(), std::nullopt},
      {"not a 2xx reply", 404, text.size(), text.size(), std::nullopt},
      // The reply announced fewer bytes than came: what was judged is not
      // the body.
      {"body longer than judged", 200, text.size(), text.size() + 2, std::nullopt},
      {"more reported than judged", 200, text.size() + 2, text.size() + 2, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    ValidatingWatcher watcher;
    watcher.Start(c.status, text.data(), text.size());
    watcher.Received(c.received);
    watcher.Stop();
    EXPECT_EQ(watcher.Verdict(c.finalSize), c.verdict) << c.name;
  }
}

TEST(ValidatingWatcher, StopsWhereverTheStopLands) {
  // Thousands of checks, each stopped at a different point: before the
  // thread has looked, while it waits, while it validates, after the last
  // byte. A lost wake-up hangs here; a wrong hand-over shows as a verdict
  // for a body that was not whole (or none for one that was).
  std::string text = "[";
  while (text.size() < ValidatingWatcher::kMinSize) text += "{\"a\":[1,2.5,\"x\"]},";
  text.back() = ']';
  constexpr size_t kSteps = 4;
  constexpr int kRounds = 4000;
  ValidatingWatcher watcher;
  for (int i = 0; i < kRounds; ++i) {
    size_t pieces = static_cast<size_t>(i) % (kSteps + 1);  // how many quarters arrive
    int pause = (i / static_cast<int>(kSteps + 1)) % 3;     // how long before the stop
    watcher.Start(200, text.data(), text.size());
    for (size_t p = 1; p <= pieces; ++p) watcher.Received(text.size() * p / kSteps);
    if (pause == 1) std::this_thread::yield();
    if (pause == 2) {
      // A busy wait: a sleep this short lasts a whole timer tick on some
      // systems, and thousands of them would take minutes.
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    watcher.Stop();
    std::optional<bool> want = pieces == kSteps ? std::optional<bool>(true) : std::nullopt;
    ASSERT_EQ(watcher.Verdict(text.size()), want) << "round " << i << ", " << pieces << " quarters";
  }
}

TEST(ValidatingWatcherDeathTest, StartingTwiceIsCaughtInADebugBuild) {
  std::string body(ValidatingWatcher::kMinSize, ' ');
  EXPECT_DEBUG_DEATH(
      {
        ValidatingWatcher watcher;
        watcher.Start(200, body.data(), body.size());
        watcher.Start(200, body.data(), body.size());
      },
      "started twice");
}

}  // namespace
}  // namespace kivo::client
