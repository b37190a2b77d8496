/*
 * Accepts TCP connections on one thread and gives each its own thread, which collects the request
 * head and hands it to the handler. All of them watch stopping_, and the waits here are cut into
 * steps of at most 100 ms, so a stop is noticed without waking anyone. mu_ guards the recorded
 * requests and the growing list of threads.
 */
#include "testing/servers/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace kivo::testing {

// "GET /a?b HTTP/1.1" gives "/a?b"; a head with no space gives an empty text.
std::string RawConnection::Target() const {
  size_t sp = request_.find(' ');
  if (sp == std::string::npos) return "";
  size_t end = request_.find(' ', sp + 1);
  return request_.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_.load()) return false;
    pollfd p{fd_, POLLOUT, 0};
    // A slow reader is no failure: after 100 ms the loop checks for a stop and tries again.
    if (::poll(&p, 1, 100) <= 0) continue;
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end the
    // process. A send may take only part of the bytes, so the rest goes round again.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool RawConnection::Pause(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (stopping_.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping_.load();
}

RawServer::RawServer(Handler handler, const std::string& host)
    : handler_(std::move(handler)), host_(host) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays 0, which asks the kernel for a free one; getsockname below reads back its
  // choice.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket listens and the members the loop uses all exist.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
  stopping_.store(true);
  // Once the accept thread has ended, connections_ can no longer grow, so it is walked without the
  // lock. Holding mu_ here could deadlock, as connection threads take it to record their request.
  acceptThread_.join();
  for (std::thread& t : connections_) t.join();
  ::close(listenFd_);
}

std::string RawServer::Origin() const { return "http://" + host_ + ":" + std::to_string(port_); }

std::vector<std::string> RawServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void RawServer::acceptLoop() {
  while (!stopping_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    connections_.emplace_back([this, fd] {
      // Read the request head (requests here carry no body).
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos && !stopping_.load()) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 50) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> inner(mu_);
        requests_.push_back(head);
      }
      RawConnection conn(fd, head, stopping_);
      // A peer that closes without sending anything is recorded as an empty request, but the
      // handler does not run for it.
      if (!head.empty()) handler_(conn);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    });
  }
}

}  // namespace kivo::testing
