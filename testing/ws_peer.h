// The server side of a WebSocket connection, for tests of the client: a
// loopback listener that takes one connection, reads the opening request
// and hands the connection to the test's script on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/tcp.h"

namespace kivo::testing {

// A reply that completes the opening handshake.
inline constexpr char kWsAccept[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";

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

// A frame as a client put it on the wire.
struct ClientFrame {
  bool complete = false;
  uint8_t first = 0;
  std::string header;   // the bytes before the masking key
  std::string key;      // empty when the frame was not masked
  std::string payload;  // unmasked
};

// Reads one client frame; `complete` is false when the stream failed.
ClientFrame ReadClientFrame(platform::TcpConn& conn);

// An unmasked server frame with `payload` (7-, 16- or 64-bit length form).
std::string ServerFrame(const std::string& payload, uint8_t first = 0x81);

}  // namespace kivo::testing
