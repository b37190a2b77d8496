// The server's half of WebSocket framing, for test peers of the DevTools
// client (the WebSocket tests and the fake browser): the handshake reply,
// reading a client's masked frame and writing an unmasked server frame.
// Needs nothing but a TCP connection, so programs without the test
// framework can use it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tcp.h"

namespace kivo::testing {

// A reply that completes the opening handshake.
inline constexpr char kWsAccept[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";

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
// The same, for a frame whose first byte the caller has read already.
ClientFrame ReadClientFrame(platform::TcpConn& conn, uint8_t first);

// An unmasked server frame with `payload` (7-, 16- or 64-bit length form).
std::string ServerFrame(const std::string& payload, uint8_t first = 0x81);

}  // namespace kivo::testing
