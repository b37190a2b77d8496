#include "sandbox/loopback_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

namespace kivo::sandbox {
namespace {

TEST(LoopbackServer, ServesOnTheBoundPortUntilStopped) {
  httplib::Server server;
  server.Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello", "text/plain");
  });
  Result<int> port = BindLoopback(server, 0);
  ASSERT_TRUE(port) << port.error().Message();
  std::thread thread;
  Result<void> serving = ServeBound(server, thread);
  ASSERT_TRUE(serving) << serving.error().Message();

  httplib::Client client("127.0.0.1", *port);
  auto reply = client.Get("/x");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "hello");
  server.stop();
  thread.join();
}

// A server that cannot listen (here: never bound, so its serving thread
// returns at once) must not be waited for without end. httplib marks it
// running for an instant, so either outcome may come; what counts is that
// the wait ends within the limit and, on failure, with the thread joined.
TEST(LoopbackServer, StartOfAServerThatCannotListenEndsWithinTheLimit) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    httplib::Server server;
    std::thread thread;
    auto start = std::chrono::steady_clock::now();
    Result<void> serving = ServeBound(server, thread, std::chrono::milliseconds(50));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    if (serving) {
      server.stop();
      thread.join();
    } else {
      EXPECT_EQ(serving.error().Message(), "start server: not accepting connections after 50 ms");
      EXPECT_FALSE(thread.joinable());
    }
  }
}

}  // namespace
}  // namespace kivo::sandbox
