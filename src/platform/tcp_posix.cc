// TCP over BSD sockets. The connect is non-blocking and waited for with
// poll(), so its time limit holds; reads poll() until the deadline before
// every recv(). Writes use MSG_NOSIGNAL so a peer that went away gives an
// error instead of SIGPIPE.
#include "platform/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/sys_error.h"
#include "platform/tcp_internal.h"

namespace kivo::platform {
namespace {

// The descriptor inside an owner.
int fdOf(const OwnedHandle& h) { return static_cast<int>(h.Get()); }

// Waits until `fd` is ready for `events` or the deadline passes. Returns
// false on time-out.
Result<bool> waitReady(int fd, short events,
                       const std::optional<TcpConn::Clock::time_point>& deadline) {
  while (true) {
    int timeout = PollTimeout(deadline);
    if (deadline && timeout == 0) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoText(errno));
    }
    if (n > 0) return true;
  }
}

// One socket address of `family` as the bytes a StreamAddress carries.
template <typename SocketAddress>
std::vector<StreamAddress> streamAddress(int family, const SocketAddress& address) {
  return {
      {family, IPPROTO_TCP, std::string(reinterpret_cast<const char*>(&address), sizeof address)}};
}

}  // namespace

// Read here with inet_pton: in a static program getaddrinfo is part of the
// C library's name service switch, even for a literal address.
Result<std::vector<StreamAddress>> ResolveStream(const std::string& host, const std::string& port) {
  std::uint16_t number = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (ec != std::errc() || end != port.data() + port.size()) return Fail("invalid port " + port);
  sockaddr_in v4{.sin_family = AF_INET, .sin_port = htons(number), .sin_addr = {}, .sin_zero = {}};
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) return streamAddress(AF_INET, v4);
  sockaddr_in6 v6{.sin6_family = AF_INET6,
                  .sin6_port = htons(number),
                  .sin6_flowinfo = 0,
                  .sin6_addr = {},
                  .sin6_scope_id = 0};
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) return streamAddress(AF_INET6, v6);
  return Fail(kNotAnAddress);
}

Result<OwnedHandle> ConnectStream(const StreamAddress& address,
                                  TcpConn::Clock::time_point deadline) {
  sockaddr_storage storage{};
  if (address.bytes.size() > sizeof storage) return Fail("address too long");
  std::memcpy(&storage, address.bytes.data(), address.bytes.size());
  int fd = socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol);
  if (fd < 0) return Fail(ErrnoText(errno));
  OwnedHandle owner(fd);
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&storage),
                   static_cast<socklen_t>(address.bytes.size()));
  if (rc != 0 && errno != EINPROGRESS) return Fail(ErrnoText(errno));
  if (rc != 0) {
    auto ready = waitReady(fd, POLLOUT, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return Fail("i/o timeout");
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return Fail(ErrnoText(err));
  }
  // Back to blocking mode: reads and writes wait with poll() themselves.
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Small messages go out at once instead of waiting for the peer's ACK of
  // the previous write (a frame is written as header, then payload).
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return owner;
}

Result<void> TcpConn::Write(std::string_view data) {
  if (!fd_.Valid()) return Fail("write tcp: connection closed");
  while (!data.empty()) {
    ssize_t n = send(fdOf(fd_), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("write tcp: " + ErrnoText(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> TcpConn::fill() {
  if (!fd_.Valid()) return Fail("read tcp: connection closed");
  begin_ = end_ = 0;
  while (true) {
    auto ready = waitReady(fdOf(fd_), POLLIN, deadline_);
    if (!ready) return Fail("read tcp", ready.error());
    if (!*ready) return Fail("read tcp: i/o timeout");
    ssize_t n = recv(fdOf(fd_), buffer_.get(), kBufferSize, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("read tcp: " + ErrnoText(errno));
    }
    end_ = static_cast<size_t>(n);
    return end_;
  }
}

Result<TcpListener> TcpListener::ListenLoopback() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail("listen tcp: " + ErrnoText(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    close(fd);
    return Fail("listen tcp: " + ErrnoText(err));
  }
  TcpListener l;
  l.fd_ = OwnedHandle(fd);
  l.port_ = ntohs(addr.sin_port);
  return l;
}

Result<TcpConn> TcpListener::Accept(std::chrono::milliseconds timeout) {
  if (!fd_.Valid()) return Fail("accept tcp: listener closed");
  auto ready = waitReady(fdOf(fd_), POLLIN, TcpConn::Clock::now() + timeout);
  if (!ready) return Fail("accept tcp", ready.error());
  if (!*ready) return Fail("accept tcp: i/o timeout");
  while (true) {
    int fd = accept4(fdOf(fd_), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return TcpConn(OwnedHandle(fd));
    }
    if (errno != EINTR) return Fail("accept tcp: " + ErrnoText(errno));
  }
}

}  // namespace kivo::platform
