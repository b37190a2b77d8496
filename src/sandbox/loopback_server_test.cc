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

// A server that never starts accepting (here: never bound, so its thread
// returns at once) fails within the limit, its thread joined, instead of
// being waited for without end.
TEST(LoopbackServer, StartThatNeverAcceptsFailsWithinTheLimit) {
  httplib::Server server;
  std::thread thread;
  auto start = std::chrono::steady_clock::now();
  Result<void> serving = ServeBound(server, thread, std::chrono::milliseconds(50));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(serving);
  EXPECT_EQ(serving.error().Message(), "start server: not accepting connections after 50 ms");
  EXPECT_FALSE(thread.joinable());
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kivo::sandbox
