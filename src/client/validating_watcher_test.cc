#include "client/validating_watcher.h"

#include <gtest/gtest.h>

#include "client/client.h"
#include "testing/fake_service.h"

namespace kivo::client {
namespace {

using kivo::testing::FakeReply;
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
  } cases[] = {
      {"valid", valid, 200, true},
      {"broken at the end", valid.substr(0, valid.size() - 1), 200, false},
      {"broken at the start", "x" + valid, 200, false},
      {"trailing garbage", valid + " ]", 200, false},
      {"small bodies are left to the caller", "[1,2]", 200, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeReply reply;
    reply.body = c.body;
    reply.status = c.status;
    service.SetReply("/big", reply);
    Result<RawJson> got = client.Get("/big");
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->textValid, c.verdict) << c.name;
    EXPECT_EQ(got->text.size(), c.body.size()) << c.name;
  }
}

TEST(ValidatingWatcher, NoVerdictForAnUnfinishedBody) {
  // Stopped before the body was whole: no verdict.
  std::string text = "[1,2,3]";
  text.resize(ValidatingWatcher::kMinSize, ' ');
  ValidatingWatcher watcher;
  watcher.Start(200, text.data(), text.size());
  watcher.Received(100);
  watcher.Stop();
  EXPECT_EQ(watcher.Verdict(), std::nullopt);
  ValidatingWatcher whole;
  whole.Start(200, text.data(), text.size());
  whole.Received(text.size());
  whole.Stop();
  EXPECT_EQ(whole.Verdict(), true);
  ValidatingWatcher notFound;
  notFound.Start(404, text.data(), text.size());
  notFound.Received(text.size());
  notFound.Stop();
  EXPECT_EQ(notFound.Verdict(), std::nullopt);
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
