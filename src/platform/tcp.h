// Plain TCP connections with a connect time limit, read deadlines and a
// buffered reader, plus a loopback listener for tests and local peers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/handle.h"

namespace kivo::platform {

// One open TCP connection. Move-only; the destructor closes it. All reads go
// through one 4096-byte buffer, so bytes that arrive together with a line
// stay there for the next read, whatever its kind. Used by one thread at a
// time.
class TcpConn {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kBufferSize = 4096;

  TcpConn() = default;  // not connected
  ~TcpConn();
  TcpConn(TcpConn&& other) noexcept;
  TcpConn& operator=(TcpConn&& other) noexcept;
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;

  // Connects to `address` ("host:port", "[v6]:port") within `timeout`.
  // The host is a literal IP address: kivo dials only 127.0.0.1 (Chrome's
  // DevTools), and a name is not looked up, since the static Linux program
  // has no C library name lookup (cmake/portable.cmake). Fails with "dial
  // tcp <address>: <reason>" ("connection refused", "i/o timeout", "not an
  // IP address (names are not looked up)", ...).
  static Result<TcpConn> Dial(std::string_view address, std::chrono::milliseconds timeout);

  bool IsOpen() const { return fd_.Valid(); }

  // Writes all of `data` in one call. Fails with "write tcp: <reason>".
  Result<void> Write(std::string_view data);

  // Every later read fails with "read tcp: i/o timeout" once `deadline` has
  // passed; nullopt reads without a limit. Bytes already buffered are still
  // handed out after the deadline.
  void SetReadDeadline(std::optional<Clock::time_point> deadline);

  // Reads up to and including the next line feed. Fails with "end of
  // stream" when the peer closes before one arrives, "line longer than
  // <maxBytes> bytes" as soon as more than `maxBytes` bytes (line feed
  // included) have come without one, or a read error.
  Result<std::string> ReadLine(size_t maxBytes = SIZE_MAX);

  // Reads exactly `size` bytes into `out`. Fails with "end of stream" when
  // the peer closed before the first byte, "unexpected end of stream" when
  // it closed in the middle, or a read error.
  Result<void> ReadFull(char* out, size_t size);

  // Closes the connection; errors are ignored. Safe to call twice.
  void Close();

 private:
  explicit TcpConn(OwnedHandle fd);
  // Refills the buffer once it is empty; 0 bytes means end of stream.
  Result<size_t> fill();

  OwnedHandle fd_;
  std::optional<Clock::time_point> deadline_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;

  friend class TcpListener;
};

// A listening socket on 127.0.0.1 at a port the system picks. Move-only;
// the destructor closes it.
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Fails with "listen tcp: <reason>".
  static Result<TcpListener> ListenLoopback();

  int Port() const { return port_; }

  // Waits at most `timeout` for the next connection. Fails with
  // "accept tcp: <reason>" ("i/o timeout" when none came).
  Result<TcpConn> Accept(std::chrono::milliseconds timeout);

  void Close();

 private:
  OwnedHandle fd_;
  int port_ = 0;
};

}  // namespace kivo::platform
