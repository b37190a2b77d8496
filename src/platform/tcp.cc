// The parts of TCP connections that are the same on every platform: trying
// each resolved address in turn, the buffered reads, moves, and address
// splitting. Sockets themselves are in tcp_posix.cc and tcp_win32.cc.
#include "platform/tcp.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/tcp_internal.h"

namespace kivo::platform {

int PollTimeout(const std::optional<TcpConn::Clock::time_point>& deadline) {
  if (!deadline) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - TcpConn::Clock::now());
  if (left.count() <= 0) return 0;
  // Round up so the wait never ends just before the deadline.
  return static_cast<int>(left.count()) + 1;
}

bool SplitHostPort(std::string_view address, std::string& host, std::string& port) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h = address.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  host.assign(h);
  port.assign(address.substr(colon + 1));
  return !port.empty();
}

Result<TcpConn> TcpConn::Dial(std::string_view address, std::chrono::milliseconds timeout) {
  std::string context = "dial tcp " + std::string(address);
  std::string host, port;
  if (!SplitHostPort(address, host, port)) {
    return Fail(context, Error("missing port in address"));
  }
  Result<std::vector<StreamAddress>> addresses = ResolveStream(host, port);
  if (!addresses) return Fail(context, addresses.error());
  // One time limit for all of them: a dead first address leaves the rest
  // only what remains.
  auto deadline = Clock::now() + timeout;
  Error last("no address");
  for (const StreamAddress& candidate : *addresses) {
    Result<OwnedHandle> socket = ConnectStream(candidate, deadline);
    if (socket) return TcpConn(std::move(*socket));
    last = socket.error();
  }
  return Fail(context, last);
}

TcpConn::TcpConn(OwnedHandle fd) : fd_(std::move(fd)), buffer_(new char[kBufferSize]) {}

TcpConn::~TcpConn() { Close(); }

TcpConn::TcpConn(TcpConn&& other) noexcept
    : fd_(std::move(other.fd_)),
      deadline_(other.deadline_),
      buffer_(std::move(other.buffer_)),
      begin_(std::exchange(other.begin_, 0)),
      end_(std::exchange(other.end_, 0)) {}

TcpConn& TcpConn::operator=(TcpConn&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::move(other.fd_);
    deadline_ = other.deadline_;
    buffer_ = std::move(other.buffer_);
    begin_ = std::exchange(other.begin_, 0);
    end_ = std::exchange(other.end_, 0);
  }
  return *this;
}

void TcpConn::SetReadDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

Result<std::string> TcpConn::ReadLine(size_t maxBytes) {
  std::string line;
  while (true) {
    if (begin_ == end_) {
      auto n = fill();
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return Fail("end of stream");
    }
    const char* start = buffer_.get() + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    size_t take = nl != nullptr ? static_cast<const char*>(nl) - start + 1 : end_ - begin_;
    // Checked before appending, so an endless line costs no memory.
    if (take > maxBytes - line.size()) {
      return Fail("line longer than " + std::to_string(maxBytes) + " bytes");
    }
    line.append(start, take);
    begin_ += take;
    if (nl != nullptr) return line;
  }
}

Result<void> TcpConn::ReadFull(char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    if (begin_ == end_) {
      auto n = fill();
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return Fail(got == 0 ? "end of stream" : "unexpected end of stream");
    }
    size_t take = std::min(size - got, end_ - begin_);
    std::memcpy(out + got, buffer_.get() + begin_, take);
    begin_ += take;
    got += take;
  }
  return {};
}

void TcpConn::Close() {
  fd_.Close();
  begin_ = end_ = 0;
}

TcpListener::~TcpListener() { Close(); }

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(std::move(other.fd_)), port_(std::exchange(other.port_, 0)) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::move(other.fd_);
    port_ = std::exchange(other.port_, 0);
  }
  return *this;
}

void TcpListener::Close() { fd_.Close(); }

}  // namespace kivo::platform
