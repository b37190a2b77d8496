/*
 * Takes a real httplib server through binding to a free port, serving and one GET, with the route
 * added before the serving thread starts.
 */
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
  // Stop and join come before the checks: a failed ASSERT returns at once, and destroying a
  // joinable thread ends the program.
  server.stop();
  thread.join();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "hello");
}

}  // namespace
}  // namespace kivo::sandbox
