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
// Bounds of the handshake reply: one header line, and all of it.
inline constexpr size_t kMaxHandshakeLine = 8 * 1024;
inline constexpr size_t kMaxHandshakeReply = 64 * 1024;

// Time limits of opening a connection; the defaults are the product's.
struct WsLimits {
  std::chrono::milliseconds dial{5000};       // to connect
  std::chrono::milliseconds handshake{5000};  // for the whole handshake reply
};

// Where frames are read from and pongs written to: a TCP connection in
// use, bytes in memory for tests and fuzzing.
class FrameStream {
 public:
  virtual ~FrameStream() = default;
  // Reads exactly `size` bytes, or fails as TcpConn::ReadFull does.
  virtual Result<void> ReadFull(char* out, size_t size) = 0;
  // Writes all of `data`.
  virtual Result<void> Write(std::string_view data) = 0;
};

// A FrameStream over bytes in memory: reads hand out `input` in order and
// then fail with "end of stream" ("unexpected end of stream" when a read
// is cut short); writes are collected.
class MemoryFrameStream : public FrameStream {
 public:
  explicit MemoryFrameStream(std::string_view input) : input_(input) {}
  Result<void> ReadFull(char* out, size_t size) override;
  Result<void> Write(std::string_view data) override;
  const std::string& Written() const { return written_; }

 private:
  std::string_view input_;
  std::string written_;
};

// Reads the next frame from `stream` that is not a ping and returns its
// payload, whatever its opcode or FIN bit; a ping is answered at once with
// a masked pong that carries its payload (a failed pong is ignored). Fails
// with "websocket closed" on a close frame, "websocket frame too large: %d
// bytes" when a frame announces more than kMaxIncomingFrame bytes (before
// any room is reserved), or the read error (end of stream, deadline). Room
// for a payload grows with the bytes that arrive, not with the length
// announced.
Result<std::string> ReadWsFrame(FrameStream& stream);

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

  // ReadWsFrame on this connection.
  Result<std::string> ReadFrame();

  // Read deadline for every later ReadFrame; nullopt for none.
  void SetReadDeadline(std::optional<platform::TcpConn::Clock::time_point> deadline) {
    conn_.SetReadDeadline(deadline);
  }

  // Closes the connection; errors are ignored.
  void Close() { conn_.Close(); }

 private:
  platform::TcpConn conn_;
};

// Connects to `rawURL` within limits.dial and completes the opening
// handshake: a GET with a fresh random Sec-WebSocket-Key, then the reply's
// lines are read and dropped up to the first blank one (status and accept
// key are not checked), within limits.handshake. Bytes after the blank line
// stay buffered for the first ReadFrame.
//
// Only the browser on this machine is ever reached: an address that is not
// "ws://127.0.0.1" with an optional port of digits, or whose path holds a
// space or control character, fails with "dial websocket \"<url>\": not a
// ws:// address on 127.0.0.1" before anything is sent.
//
// Fails with the address's parse error, the dial error or the request's
// write error unchanged, or "websocket handshake: %w" when the reply cannot
// be read, has a line longer than kMaxHandshakeLine or is longer than
// kMaxHandshakeReply in all; nothing stays open on failure.
Result<WsConn> DialWS(std::string_view rawURL, const WsLimits& limits = {});

}  // namespace kivo::login
