// A browser's DevTools side in process, for the tests of the login's
// DevTools code (targets, DevTools calls): the target list at GET /json on
// one loopback port, and a WebSocket server on another, which the list
// names as its page's address. The list is one page by default, or what the
// test serves; each request on the WebSocket is answered by the test's hook.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/value.h"
#include "platform/tcp.h"

namespace httplib {
class Server;
}

namespace kivo::testing {

class FakeDevTools {
 public:
  // The wire bytes (frames, see ws_frames.h) that answer `request`, the
  // parsed text of a frame from the client on connection number
  // `connection` (1, 2, ...).
  using Answer = std::function<std::string(int connection, const json::Value& request)>;

  // Lists one page at `pageUrl` whose WebSocket address leads here;
  // requests there are answered by `answer` (none: nothing is answered).
  // Connections are taken one after another.
  explicit FakeDevTools(const std::string& pageUrl = "", Answer answer = nullptr);
  ~FakeDevTools();
  FakeDevTools(const FakeDevTools&) = delete;
  FakeDevTools& operator=(const FakeDevTools&) = delete;

  // From now on /json answers with `status` and `body` instead.
  void ServeList(int status, std::string body);
  // The port of the target list, as the login's DevTools code takes it.
  std::string Port() const { return std::to_string(httpPort_); }
  // Every WebSocket request so far as (connection number, request text).
  std::vector<std::pair<int, std::string>> Requests();

 private:
  void serve();

  Answer answer_;
  platform::TcpListener ws_;
  std::unique_ptr<httplib::Server> http_;
  int httpPort_ = 0;
  std::thread httpThread_;
  std::thread wsThread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  int listStatus_ = 200;
  std::string list_;
  std::vector<std::pair<int, std::string>> requests_;
};

}  // namespace kivo::testing
