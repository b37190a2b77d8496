// A browser's DevTools side, in process: the target list (GET /json and
// /json/list) and the page's DevTools WebSocket on one loopback port, a
// thread per connection. The tests of the login's DevTools code (targets,
// DevTools calls) drive it directly; the fake browser program
// (fake_browser/main.cc) puts its scenario on top of it through the same
// hooks. It needs nothing but the platform's TCP and the JSON parser, so
// programs without the test framework can use it.
//
// The list is one page by default, or what the owner serves; each request
// on the page's WebSocket is answered by the owner's hook; any other path is
// answered by a hook of its own, or 404.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/value.h"
#include "platform/tcp.h"

namespace kivo::testing {

class FakeDevTools {
 public:
  // An HTTP reply: its status and its JSON body.
  struct Reply {
    int status = 200;
    std::string body;
  };
  // The reply to one target-list request, called per request.
  using List = std::function<Reply()>;
  // The wire bytes (frames, see ws_frames.h; empty: no answer) that answer
  // `request`, the parsed text of a frame from the client on WebSocket
  // connection number `connection` (1, 2, ... in the order they opened).
  using Answer = std::function<std::string(int connection, const json::Value& request)>;
  // The reply to a request for any other `path`; nullopt: 404.
  using Other = std::function<std::optional<Reply>(const std::string& path)>;

  // The ID of the one page whose WebSocket this serves, at
  // "/devtools/page/<kPageID>"; no other path takes a WebSocket.
  static constexpr char kPageID[] = "9A8B7C6D5E4F30211203F4E5D6C7B8A9";

  // Listens on a free loopback port and lists one page at `pageUrl` whose
  // WebSocket address leads here; requests there are answered by `answer`
  // (none: nothing is answered). A fake that cannot listen makes every
  // check after it meaningless, so that failure ends the program with
  // "fake DevTools: <reason>" on stderr and exit status 2.
  explicit FakeDevTools(const std::string& pageUrl = "", Answer answer = nullptr);
  // Stops taking connections, ends every open one within a moment (a
  // request or frame half sent may hold its connection up to 10 seconds)
  // and joins every thread, so no hook is called once it returns.
  ~FakeDevTools();
  FakeDevTools(const FakeDevTools&) = delete;
  FakeDevTools& operator=(const FakeDevTools&) = delete;

  // From now on the list is answered with `status` and `body`, or by
  // `list`, called once per request.
  void ServeList(int status, std::string body);
  void ServeList(List list);
  // From now on other paths are answered by `other`.
  void ServeOther(Other other);

  // The port of the list and the WebSocket, as the login's DevTools code
  // takes it.
  std::string Port() const { return std::to_string(listener_.Port()); }
  // "ws://127.0.0.1:<port>/devtools/page/<kPageID>", the page's WebSocket
  // address as a list names it.
  std::string PageAddress() const;
  // Every WebSocket request so far as (connection number, request text).
  std::vector<std::pair<int, std::string>> Requests();

 private:
  // A connection's thread, and whether it has finished (then it is joined
  // by the next round of the accept loop, or by the destructor).
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void acceptLoop();
  void serve(platform::TcpConn& conn);
  void webSocket(platform::TcpConn& conn);
  std::optional<char> nextByte(platform::TcpConn& conn);

  platform::TcpListener listener_;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  std::list<Worker> workers_;  // only the accept thread and the destructor touch it
  std::mutex mu_;
  List list_;                                          // guarded by mu_
  Answer answer_;                                      // guarded by mu_
  Other other_;                                        // guarded by mu_
  int webSockets_ = 0;                                 // guarded by mu_
  std::vector<std::pair<int, std::string>> requests_;  // guarded by mu_
};

}  // namespace kivo::testing
