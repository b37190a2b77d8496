/*
 * Plays the server end of one connection on a background thread, which collects request lines up
 * to the blank one and then runs the script; the thread uses the listener member, so destruction
 * joins it first.
 */
#include "testing/browser/ws_peer.h"

#include <gtest/gtest.h>

namespace kivo::testing {

WsPeer::WsPeer(Script script) {
  auto l = platform::TcpListener::ListenLoopback();
  if (!l) {
    ADD_FAILURE() << l.error().Message();
    return;
  }
  listener_ = std::move(*l);
  thread_ = std::thread([this, script = std::move(script)] {
    // If no client connects within 20 seconds the thread ends without running the script, which
    // keeps Join from waiting forever.
    auto conn = listener_.Accept(std::chrono::milliseconds(20000));
    if (!conn) return;
    std::string request;
    while (true) {
      auto line = conn->ReadLine();
      if (!line) return;
      request += *line;
      if (*line == "\r\n") break;
    }
    script(*conn, request);
  });
}

WsPeer::~WsPeer() { Join(); }

void WsPeer::Join() {
  if (thread_.joinable()) thread_.join();
}

std::string WsPeer::Url(const std::string& path) const {
  return "ws://127.0.0.1:" + std::to_string(listener_.Port()) + path;
}

}  // namespace kivo::testing
