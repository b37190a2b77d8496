// A minimal WebSocket client (RFC 6455, version 13) for exchanging JSON
// text messages with the browser's DevTools endpoints on loopback: plain
// TCP, no TLS, no extensions, no fragmentation, no closing handshake.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/tcp.h"

namespace kivo::login {

// Where a ws:// address leads.
struct WsAddress {
  std::string dialAddress;    // host part, with ":80" added when it has no port
  std::string hostHeader;     // host part exactly as written in the address
  std::string requestTarget;  // path ("/" when empty), then "?" and the query
};

// Splits `rawURL` ("ws://127.0.0.1:9222/devtools/page/X"). The scheme is
// not examined. Fails with "parse <url>: <reason>" when there is no "://"
// or no host.
Result<WsAddress> ParseWsAddress(std::string_view rawURL);

// Longest payload sent in one frame.
inline constexpr size_t kMaxOutgoingFrame = 65535;
// Longest payload accepted in one incoming frame: 64 MiB.
inline constexpr uint64_t kMaxIncomingFrame = 64ull * 1024 * 1024;
// Limits of opening a connection.
inline constexpr std::chrono::milliseconds kDialTimeout{5000};
inline constexpr std::chrono::milliseconds kHandshakeTimeout{5000};

// One open connection. Move-only; the destructor closes it. Used by one
// thread at a time; not reused after an error.
class WsConn {
 public:
  WsConn() = default;
  explicit WsConn(platform::TcpConn conn) : conn_(std::move(conn)) {}

  // Sends `payload` as one masked text frame with a fresh random 4-byte
  // key: the header and key in one write, the masked payload in a second.
  // Fails with "frame too large: %d bytes" for more than kMaxOutgoingFrame
  // bytes (nothing is written), or the write error.
  Result<void> WriteFrame(std::string_view payload);

  // Returns the payload of the next frame that is not a ping, whatever its
  // opcode or FIN bit; a ping is answered at once with a masked pong that
  // carries its payload (a failed pong is ignored). Fails with
  // "websocket closed" on a close frame, "websocket frame too large: %d
  // bytes" when a frame announces more than kMaxIncomingFrame bytes (before
  // any room is reserved), or the read error (end of stream, deadline).
  Result<std::string> ReadFrame();

  // Read deadline for every later ReadFrame; nullopt for none.
  void SetReadDeadline(std::optional<platform::TcpConn::Clock::time_point> deadline) {
    conn_.SetReadDeadline(deadline);
  }

  // Closes the connection; errors are ignored.
  void Close() { conn_.Close(); }

 private:
  Result<void> writeFrame(uint8_t firstByte, std::string_view payload);
  platform::TcpConn conn_;
};

// Connects to `rawURL` within kDialTimeout and completes the opening
// handshake: a GET with a fresh random Sec-WebSocket-Key, then the reply's
// lines are read and dropped up to the first blank one (status and accept
// key are not checked), within kHandshakeTimeout. Bytes after the blank
// line stay buffered for the first ReadFrame. Fails with the address's parse
// error, the dial error or the request's write error unchanged, or
// "websocket handshake: %w" when the reply cannot be read; nothing stays
// open on failure.
Result<WsConn> DialWS(std::string_view rawURL);

}  // namespace kivo::login
