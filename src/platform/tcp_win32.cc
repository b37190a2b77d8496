// TCP over Winsock. The connect is non-blocking and waited for with
// WSAPoll, so its time limit holds; reads wait with WSAPoll until the
// deadline before every recv(). Winsock is started once, on first use.
#include "platform/tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/tcp_internal.h"
#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

// Starts Winsock on first use; it stays started for the life of the process.
void startWinsock() {
  // Callers that arrive together wait here until the first one has finished. ConnectStream does
  // not start Winsock itself, so it needs an earlier call in the process that does, such as the
  // ResolveStream that gave it the address.
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET sockOf(const OwnedHandle& h) { return static_cast<SOCKET>(h.Get()); }

// The timeout wording matches the text ConnectStream and fill() use for a passed deadline, so a
// time-out reported by the system reads the same as one measured here.
std::string sockErrorText(int code) {
  switch (code) {
    case WSAECONNREFUSED: return "connection refused";
    case WSAECONNRESET: return "connection reset by peer";
    case WSAETIMEDOUT: return "i/o timeout";
    case WSAENETUNREACH: return "network is unreachable";
    case WSAEHOSTUNREACH: return "no route to host";
    default: return WinErrorText(static_cast<unsigned long>(code));
  }
}

// Waits until `s` is ready for `events` or the deadline passes. Returns
// false on time-out.
Result<bool> waitReady(SOCKET s, short events,
                       const std::optional<TcpConn::Clock::time_point>& deadline) {
  // A poll that returns 0 is not taken as the time-out. The loop works out the remaining time
  // again, so waking a little early cannot cut the limit short.
  while (true) {
    int timeout = PollTimeout(deadline);
    if (deadline && timeout == 0) return false;
    WSAPOLLFD p{};
    p.fd = s;
    p.events = events;
    int n = ::WSAPoll(&p, 1, timeout);
    if (n < 0) return Fail(sockErrorText(::WSAGetLastError()));
    // Ready includes error and hang-up states, not just the requested events. The caller learns
    // which from its next call: recv(), accept() or SO_ERROR.
    if (n > 0) return true;
  }
}

// Turns off Nagle's algorithm, so a small write goes out without waiting for earlier data to be
// acknowledged.
void setNoDelay(SOCKET s) {
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

}  // namespace

Result<std::vector<StreamAddress>> ResolveStream(const std::string& host, const std::string& port) {
  startWinsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // literal addresses only, as on POSIX
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  // With the numeric flags set, this code means the text is no literal address or port; the fixed
  // message lets a caller tell that from other failures.
  if (rc == EAI_NONAME) return Fail(kNotAnAddress);
  if (rc != 0) return Fail(sockErrorText(rc));
  std::vector<StreamAddress> addresses;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // The raw address bytes are copied because freeaddrinfo() releases the list; ConnectStream
    // later copies them back into a sockaddr.
    addresses.push_back({ai->ai_family, ai->ai_protocol,
                         std::string(reinterpret_cast<const char*>(ai->ai_addr), ai->ai_addrlen)});
  }
  ::freeaddrinfo(list);
  return addresses;
}

Result<OwnedHandle> ConnectStream(const StreamAddress& address,
                                  TcpConn::Clock::time_point deadline) {
  sockaddr_storage storage{};
  // Keeps the memcpy within `storage`, which also gives the address the alignment a string's bytes
  // do not promise.
  if (address.bytes.size() > sizeof storage) return Fail("address too long");
  std::memcpy(&storage, address.bytes.data(), address.bytes.size());
  SOCKET s = ::WSASocketW(address.family, SOCK_STREAM, address.protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Fail(sockErrorText(::WSAGetLastError()));
  // From here `owner` closes the socket on every early return; `s` is only a borrowed copy of the
  // handle.
  OwnedHandle owner(static_cast<OwnedHandle::Native>(s), OwnedHandle::Kind::kSocket);
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&storage),
                static_cast<int>(address.bytes.size())) != 0) {
    int err = ::WSAGetLastError();
    // WSAEWOULDBLOCK means the connect is under way; any other code is final. A connect that
    // succeeds at once skips the whole block.
    if (err != WSAEWOULDBLOCK) return Fail(sockErrorText(err));
    auto ready = waitReady(s, POLLWRNORM, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return Fail("i/o timeout");
    // Readiness only says that the attempt has ended. SO_ERROR holds its outcome: for a refused
    // port it is WSAECONNREFUSED, which becomes "connection refused", and 0 means connected.
    int soErr = 0;
    int len = sizeof soErr;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len);
    if (soErr != 0) return Fail(sockErrorText(soErr));
  }
  // Back to blocking mode, because Write relies on send() waiting for buffer space rather than
  // failing with WSAEWOULDBLOCK.
  nonBlocking = 0;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  setNoDelay(s);
  return owner;
}

// The deadline that fill() obeys is not applied here. After a failure, part of `data` may already
// have been sent.
Result<void> TcpConn::Write(std::string_view data) {
  if (!fd_.Valid()) return Fail("write tcp: connection closed");
  while (!data.empty()) {
    // send() takes an int length, so the size is capped at 1 GiB before the cast; 3 GiB takes at
    // least three rounds.
    int chunk = static_cast<int>(std::min<size_t>(data.size(), 1u << 30));
    int n = ::send(sockOf(fd_), data.data(), chunk, 0);
    if (n == SOCKET_ERROR) return Fail("write tcp: " + sockErrorText(::WSAGetLastError()));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> TcpConn::fill() {
  if (!fd_.Valid()) return Fail("read tcp: connection closed");
  // Drops whatever the buffer held, so unread bytes must be consumed before this call. A failed
  // read leaves the buffer empty.
  begin_ = end_ = 0;
  auto ready = waitReady(sockOf(fd_), POLLRDNORM, deadline_);
  if (!ready) return Fail("read tcp", ready.error());
  if (!*ready) return Fail("read tcp: i/o timeout");
  int n = ::recv(sockOf(fd_), buffer_.get(), static_cast<int>(kBufferSize), 0);
  if (n == SOCKET_ERROR) return Fail("read tcp: " + sockErrorText(::WSAGetLastError()));
  // A result of 0 is not an error: the peer has finished sending.
  end_ = static_cast<size_t>(n);
  return end_;
}

Result<TcpListener> TcpListener::ListenLoopback() {
  startWinsock();
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Fail("listen tcp: " + sockErrorText(::WSAGetLastError()));
  OwnedHandle owner(static_cast<OwnedHandle::Native>(s), OwnedHandle::Kind::kSocket);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname() then writes the chosen one back into
  // `addr`, where `port_` is read from.
  addr.sin_port = 0;
  int len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return Fail("listen tcp: " + sockErrorText(::WSAGetLastError()));
  }
  TcpListener l;
  l.fd_ = std::move(owner);
  l.port_ = ntohs(addr.sin_port);
  return l;
}

Result<TcpConn> TcpListener::Accept(std::chrono::milliseconds timeout) {
  if (!fd_.Valid()) return Fail("accept tcp: listener closed");
  // The timeout becomes a fixed point in time once, so repeated polls share one limit. A listening
  // socket counts as readable when a connection is pending.
  auto ready = waitReady(sockOf(fd_), POLLRDNORM, TcpConn::Clock::now() + timeout);
  if (!ready) return Fail("accept tcp", ready.error());
  if (!*ready) return Fail("accept tcp: i/o timeout");
  SOCKET s = ::accept(sockOf(fd_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return Fail("accept tcp: " + sockErrorText(::WSAGetLastError()));
  setNoDelay(s);
  return TcpConn(OwnedHandle(static_cast<OwnedHandle::Native>(s), OwnedHandle::Kind::kSocket));
}

}  // namespace kivo::platform
