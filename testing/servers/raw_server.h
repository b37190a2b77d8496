// A loopback TCP server for tests that need replies no well-behaved HTTP
// server would send: each connection's request head is read, then a
// handler writes whatever bytes it likes, for as long as it likes.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kivo::testing {

class RawConnection {
 public:
  RawConnection(int fd, std::string request, const std::atomic<bool>& stopping)
      : fd_(fd), request_(std::move(request)), stopping_(stopping) {}
  // The request head as received, up to and including the empty line.
  const std::string& Request() const { return request_; }
  // The request target: "/path?query" from the request line.
  std::string Target() const;
  // Writes all of `bytes`; false once the peer has gone or the server is
  // stopping (an endless handler stops there).
  bool Send(std::string_view bytes);
  // Waits up to `ms`, or less when the server stops; false when stopping.
  bool Pause(int ms);

 private:
  int fd_;
  std::string request_;
  const std::atomic<bool>& stopping_;
};

class RawServer {
 public:
  using Handler = std::function<void(RawConnection&)>;
  // Listens on `host` (an IPv4 address of this machine: loopback, unless a
  // test made another) at a free port and runs `handler` for each
  // connection on a thread of its own.
  explicit RawServer(Handler handler, const std::string& host = "127.0.0.1");
  // Stops accepting, ends the handlers' sends and waits for them.
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int Port() const { return port_; }
  // "http://<host>:<port>".
  std::string Origin() const;
  // The request heads received so far, in order of arrival.
  std::vector<std::string> Requests() const;

 private:
  void acceptLoop();

  Handler handler_;
  std::string host_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mu_;
  std::vector<std::thread> connections_;
  std::vector<std::string> requests_;
};

}  // namespace kivo::testing
