// The server side of a WebSocket connection, for tests of the client: a
// loopback listener that takes one connection, reads the opening request
// and hands the connection to the test's script on a thread of its own.
// The frame helpers come from testing/ws_frames.h.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/tcp.h"
#include "testing/browser/ws_frames.h"

namespace kivo::testing {

class WsPeer {
 public:
  using Script = std::function<void(platform::TcpConn& conn, const std::string& request)>;
  explicit WsPeer(Script script);
  ~WsPeer();  // joins the script's thread
  WsPeer(const WsPeer&) = delete;
  WsPeer& operator=(const WsPeer&) = delete;

  // Waits for the script to finish.
  void Join();
  // ws://127.0.0.1:<port> + path.
  std::string Url(const std::string& path = "/devtools/page/A") const;
  int Port() const { return listener_.Port(); }

 private:
  platform::TcpListener listener_;
  std::thread thread_;
};

}  // namespace kivo::testing
